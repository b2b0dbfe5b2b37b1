// draw.h - the drawing seam: one window, 2D text, present.
// One presenter per program, chosen at build time (CMake links exactly one):
//   draw_d3d9.cpp      Windows: a Win32 window and a Direct3D 9 device; lost devices are reset.
//   draw_sdl2.cpp      Linux stand-in: an SDL2 window; its device is never lost.
//   draw_headless.cpp  tests and replays: no window; frames and their calls stay in memory.
// Each presenter supplies selectDirect3D9, setWindowTitle, openWindow (it sizes the surface to
// the client area it really got), present (it shows the surface) and closeRequested (the only
// place that handles window messages).
// The common code supplies the rest, the same on every OS: raster.cpp draws loadFont,
// loadFontFromMemory, useFont, setBlendMode, setColor, setScale, drawText and clear into the
// software surface (surface.h), with FreeType and the built-in font (builtin_font.h); so the
// same calls give the same pixels everywhere. Where a window opens is placement.h's pure
// function; png.h encodes a surface.
// Colour, blend mode, scale and font stay as set until changed, across frames.
#pragma once

#include <cstdint>
#include <vector>

#include "text.h"

struct Font;

constexpr int32_t backBufferFlag = 2;
constexpr int32_t alphaBlendMode = 3;
constexpr int32_t smoothFontStyle = 4;

// Later opens use Direct3D 9 (on every back end: a no-op apart from Windows).
void selectDirect3D9(int32_t flags);

// The title the window opens with.
void setWindowTitle(const Text& title);

// Opens the window: depth 0 gives a captioned window with close and minimise boxes, fixed size,
// placed by its title; the client area is width x height, shown black once. False when no
// window or device could be made.
bool openWindow(int32_t width, int32_t height, int32_t depth, int32_t refresh, int32_t flags);

// The client size the window really has, which the surface uses from open on.
int32_t surfaceWidth();
int32_t surfaceHeight();

// A TrueType font at sizePx pixels to the em (smaller sizes tried when refused), or nullptr.
// Style 4 gives each glyph a transparent margin and smooth filtering when drawn scaled.
Font* loadFont(const Text& path, int32_t sizePx, int32_t style);

// The same from the bytes of a whole font file (face 0), which the font keeps for its life.
Font* loadFontFromMemory(std::vector<unsigned char> bytes, int32_t sizePx, int32_t style);

// Later text uses font; nullptr selects the built-in 8 x 16 font.
void useFont(Font* font);

// Mode 3: destination = source * alpha + destination * (1 - alpha), the only mode drawn.
void setBlendMode(int32_t mode);

// Tints later drawing; each channel is clamped to 0..255.
void setColor(int32_t red, int32_t green, int32_t blue);

// Later text is scaled about its draw point.
void setScale(float sx, float sy);

// Draws text with its top-left at (x, y); units without a glyph are skipped with no advance.
void drawText(const Text& text, int32_t x, int32_t y);

// The whole back buffer becomes black.
void clear();

// Shows the back buffer; sync 0 shows it at once with no wait for the vertical blank.
void present(int32_t sync);

// Handles all pending window messages; true once per close request. The window stays open.
bool closeRequested();

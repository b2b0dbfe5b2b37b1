// raster.cpp - the software surface every back end presents: clear, FreeType and built-in
// text, alpha blending, recorded calls. Integer maths only from the glyph's coverage on, so every
// build gives the same pixels for the same calls and the same FreeType.
// No OS, window or SDL headers: file bytes come through os.h, and the back ends show the pixels.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "builtin_font.h"
#include "draw.h"
#include "os.h"
#include "surface.h"

static constexpr uint32_t black = 0xFF000000u;
static constexpr int64_t fixedOne = 1 << 16;  // positions and scales are 16.16 fixed point
static constexpr int64_t fixedHalf = fixedOne / 2;
static constexpr size_t codeUnitCount = 65536;
// A board uses eight colours; more take the plain blend, as every text does when built with
// TALLYMOOR_NO_TINTS (only bench/board_bench_no_tints is, to weigh the tints: see blitGlyph).
#ifndef TALLYMOOR_NO_TINTS
static constexpr size_t maxTints = 16;
#else
static constexpr size_t maxTints = 0;
#endif

enum class GlyphState : uint8_t { unknown, absent, present };

// A cached glyph: its coverage bitmap (margin included) and where it sits against the pen.
struct Glyph {
    int16_t offsetX = 0;  // bitmap's left edge right of the pen
    int16_t offsetY = 0;  // bitmap's top edge below the line's top
    int16_t width = 0;
    int16_t height = 0;
    int16_t advance = 0;
    int16_t stride = 0;  // bytes per bitmap row: width rounded up, plus a zero group to spare
    // The box of non-zero coverage, right and bottom exclusive; the blit leaves out the rest.
    int16_t inkLeft = 0;
    int16_t inkTop = 0;
    int16_t inkRight = 0;
    int16_t inkBottom = 0;
    GlyphState state = GlyphState::unknown;
    uint32_t coverage = 0;  // index of the bitmap's first byte in Font::coverage
};

// The font's bitmaps drawn over black in one colour, pixel for coverage byte (padding too), so
// text on the cleared background is a copy. Grows behind Font::coverage as glyphs are cached.
struct Tint {
    uint32_t rgb = 0;
    std::vector<uint32_t> pixels;
};

struct Font {
    FT_Face face = nullptr;                // nullptr for the built-in font
    std::vector<unsigned char> fileBytes;  // the face reads from these for its whole life
    int32_t ascenderPx = 0;
    bool smooth = false;  // a 1-pixel transparent margin and bilinear filtering when scaled
    std::vector<Glyph> glyphs = std::vector<Glyph>(codeUnitCount);  // by code unit
    std::vector<uint8_t> coverage;  // all bitmaps, 8-bit, rows without padding
    std::vector<Tint> tints;        // one per colour drawn with, up to maxTints
    // How far left of the pen any glyph of the font can put its bitmap, and whether every
    // advance is >= 0, so the pen only ever moves right: found over every glyph the first time
    // a text runs past the right edge, and from then on ends a text's walk once nothing more of
    // it can reach the surface.
    bool reachKnown = false;
    int32_t leftmostOffset = 0;
    bool forwardOnly = false;
};

struct DrawState {
    std::vector<uint32_t> pixels;
    // Per row, a column from which the row has stayed black since the last clear: a glyph row
    // wholly past it is copied in without reading the surface back.
    std::vector<int32_t> blackFrom;
    int32_t width = 0;
    int32_t height = 0;
    FT_Library freetype = nullptr;
    Font* font = nullptr;  // nullptr: the built-in font
    int32_t red = 255;
    int32_t green = 255;
    int32_t blue = 255;
    uint64_t colorLanes = 0x00FF00FF00FFull;  // red, green, blue in 16-bit lanes, for blend
    float sx = 1;
    float sy = 1;
    int64_t scaleX = fixedOne;
    int64_t scaleY = fixedOne;
    bool recording = false;
    std::vector<DrawnText> texts;  // entries past textCount are kept for their buffers
    size_t textCount = 0;
};
static DrawState draw;
static Font builtin;
static std::vector<std::unique_ptr<Font>> loadedFonts;  // fonts live until the program ends

static int32_t clampChannel(int32_t v) {
    return std::clamp(v, 0, 255);
}

static int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The first pixel whose centre lies at or right of edge (16.16).
static int64_t firstPixelFrom(int64_t edge) {
    return floorDiv(edge - fixedHalf + fixedOne - 1, fixedOne);
}

// Rows are padded with zeros to whole groups of four, and one group more, so the blit can always
// work in groups from the first column after a 1-pixel margin; zero coverage leaves a pixel as
// it was.
static int16_t strideFor(int32_t width) {
    return static_cast<int16_t>(((width + 3) & ~3) + 4);
}

// Finds g's box of non-zero coverage; empty (all zero) when the bitmap has no ink at all.
static void findInk(const Font& font, Glyph& g) {
    const uint8_t* cov = font.coverage.data() + g.coverage;
    int32_t left = g.width, top = g.height, right = 0, bottom = 0;
    for (int32_t row = 0; row < g.height; ++row) {
        for (int32_t col = 0; col < g.width; ++col) {
            if (cov[row * g.stride + col] == 0) continue;
            left = std::min(left, col);
            right = std::max(right, col + 1);
            top = std::min(top, row);
            bottom = row + 1;
        }
    }
    if (right == 0) left = top = 0;
    g.inkLeft = static_cast<int16_t>(left);
    g.inkTop = static_cast<int16_t>(top);
    g.inkRight = static_cast<int16_t>(right);
    g.inkBottom = static_cast<int16_t>(bottom);
}

static void fillBuiltin() {
    if (builtin.glyphs[' '].state != GlyphState::unknown) return;
    for (size_t unit = 0; unit < codeUnitCount; ++unit) {
        Glyph& g = builtin.glyphs[unit];
        const uint8_t* rows = builtinCell(static_cast<char16_t>(unit));
        if (rows == nullptr) {
            g.state = GlyphState::absent;
            continue;
        }
        g.state = GlyphState::present;
        g.width = builtinCellWidthPx;
        g.height = builtinCellHeightPx;
        g.advance = builtinCellWidthPx;
        g.stride = strideFor(g.width);
        g.coverage = static_cast<uint32_t>(builtin.coverage.size());
        for (int32_t row = 0; row < builtinCellHeightPx; ++row) {
            for (int32_t col = 0; col < g.stride; ++col) {
                const bool set = col < builtinCellWidthPx && ((rows[row] >> (7 - col)) & 1);
                builtin.coverage.push_back(set ? 255 : 0);
            }
        }
        findInk(builtin, g);
    }
}

// Loads and renders the glyph at index into the face's slot; false when it can't be had.
static bool loadRendered(const Font& font, FT_UInt index) {
    // Outlines first, so embedded mono strikes never replace the anti-aliased coverage; a face
    // with bitmaps only still renders through the second call.
    return FT_Load_Glyph(font.face, index, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) == 0 ||
           FT_Load_Glyph(font.face, index, FT_LOAD_RENDER) == 0;
}

static int16_t advanceOf(FT_GlyphSlot slot) {
    return static_cast<int16_t>((slot->advance.x + 32) >> 6);
}

// Whether the rendered slot has coverage to draw; without it the glyph only advances the pen.
static bool drawsBitmap(FT_GlyphSlot slot) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool usable =
        bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    return bitmap.width != 0 && bitmap.rows != 0 && usable;
}

static int32_t marginOf(const Font& font) {
    return font.smooth ? 1 : 0;
}

static int16_t offsetXOf(const Font& font, FT_GlyphSlot slot) {
    return static_cast<int16_t>(slot->bitmap_left - marginOf(font));
}

// Renders unit through FreeType into the font's cache; absent when the face maps it to no glyph.
static void renderGlyph(Font& font, char16_t unit, Glyph& g) {
    g.state = GlyphState::absent;
    const FT_UInt index = FT_Get_Char_Index(font.face, unit);
    if (index == 0 || !loadRendered(font, index)) return;
    const FT_GlyphSlot slot = font.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.state = GlyphState::present;
    g.advance = advanceOf(slot);
    if (!drawsBitmap(slot)) return;  // a space: advance only

    const int32_t margin = marginOf(font);
    const int32_t w = static_cast<int32_t>(bitmap.width);
    const int32_t h = static_cast<int32_t>(bitmap.rows);
    g.width = static_cast<int16_t>(w + 2 * margin);
    g.height = static_cast<int16_t>(h + 2 * margin);
    g.offsetX = offsetXOf(font, slot);
    g.offsetY = static_cast<int16_t>(font.ascenderPx - slot->bitmap_top - margin);
    g.stride = strideFor(g.width);
    g.coverage = static_cast<uint32_t>(font.coverage.size());
    font.coverage.resize(
        font.coverage.size() + static_cast<size_t>(g.stride) * static_cast<size_t>(g.height), 0);
    uint8_t* out = font.coverage.data() + g.coverage;
    const int32_t grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
    for (int32_t row = 0; row < h; ++row) {
        const unsigned char* in = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        uint8_t* dst = out + (row + margin) * g.stride + margin;
        for (int32_t col = 0; col < w; ++col) {
            int32_t a = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                a = ((in[col >> 3] >> (7 - (col & 7))) & 1) ? 255 : 0;
            } else {
                a = grays == 255 ? in[col] : (in[col] * 255 + grays / 2) / grays;
            }
            dst[col] = static_cast<uint8_t>(a);
        }
    }
    findInk(font, g);
}

static const Glyph* glyphFor(Font& font, char16_t unit) {
    Glyph& g = font.glyphs[unit];
    if (g.state == GlyphState::unknown) renderGlyph(font, unit, g);
    return g.state == GlyphState::present ? &g : nullptr;
}

// Finds the font's reach over all its glyphs: every glyph index of a face (a superset of the
// glyphs any code unit maps to), rendered as renderGlyph renders it but not kept.
static void findReach(Font& font) {
    if (font.reachKnown) return;
    font.reachKnown = true;
    int32_t leftmost = 0;
    bool forward = true;
    if (font.face == nullptr) {
        for (const Glyph& g : font.glyphs) {
            if (g.state != GlyphState::present) continue;
            leftmost = std::min<int32_t>(leftmost, g.offsetX);
            forward = forward && g.advance >= 0;
        }
    } else {
        for (FT_Long index = 0; index < font.face->num_glyphs; ++index) {
            if (!loadRendered(font, static_cast<FT_UInt>(index))) continue;
            const FT_GlyphSlot slot = font.face->glyph;
            forward = forward && advanceOf(slot) >= 0;
            if (drawsBitmap(slot)) leftmost = std::min<int32_t>(leftmost, offsetXOf(font, slot));
        }
    }
    font.leftmostOffset = leftmost;
    font.forwardOnly = forward;
}

// True when no glyph from pen (16.16) on can reach the surface at scale (16.16, > 0): even the
// font's leftmost-reaching bitmap would start past the right edge, and no advance moves back.
static bool beyondRightEdge(Font& font, int64_t pen, int64_t scale) {
    const int64_t edge = int64_t{draw.width} * fixedOne;
    if (pen < edge) return false;
    findReach(font);
    return font.forwardOnly && pen + scale * font.leftmostOffset >= edge;
}

// Mode 3: dst = (src * a + dst * (255 - a) + 127) / 255 per channel. The three channels ride in
// 16-bit lanes of one 64-bit word, and (t + (t >> 8)) >> 8 with t = v + 128 is that division
// exactly for every v up to 255 * 255. Exact at a = 0 and a = 255 too, so no branch is needed.
static inline uint32_t blend(uint32_t dst, uint32_t a) {
    constexpr uint64_t lanes = 0x00FF00FF00FFull;
    const uint64_t d = ((uint64_t{dst} & 0xFF0000) << 16) | ((dst & 0xFF00) << 8) | (dst & 0xFF);
    uint64_t v = draw.colorLanes * a + d * (255 - a) + 0x008000800080ull;
    v = ((v + ((v >> 8) & lanes)) >> 8) & lanes;
    return black | static_cast<uint32_t>(((v >> 16) & 0xFF0000) | ((v >> 8) & 0xFF00) | (v & 0xFF));
}

#if defined(__SSE2__) || defined(_M_X64)
// Four pixels from anywhere: surface rows and tints have no 16-byte alignment.
static inline __m128i loadFour(const uint32_t* pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
}

// blend for the four pixels at dst, already loaded: the same sums in 16-bit lanes, so the same
// pixels. color holds the current colour twice, as blue, green, red, 255 in 16-bit lanes.
// Measured: a full board's text blit takes 0.60 ms a frame so, 2.43 ms one pixel at a time.
static inline void blendFour(uint32_t* dst, __m128i pixels, const uint8_t* coverage,
                             __m128i color) {
    int32_t four = 0;
    std::memcpy(&four, coverage, 4);
    if (four == 0) return;  // inner holes and padding: nothing to do
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    const __m128i pairs = _mm_unpacklo_epi16(a16, a16);  // a0 a0 a1 a1 a2 a2 a3 a3
    const __m128i alpha[2] = {_mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs)};
    const __m128i halves[2] = {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
    __m128i out[2];
    for (int i = 0; i < 2; ++i) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(color, alpha[i]),
                                  _mm_mullo_epi16(halves[i], _mm_sub_epi16(full, alpha[i])));
        v = _mm_add_epi16(v, half);
        out[i] = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(out[0], out[1]));
}
#endif

// The tint of the current colour, brought up to the font's cached glyphs; nullptr once the font
// has maxTints of other colours.
static Tint* tintFor(Font& font) {
    const uint32_t rgb = static_cast<uint32_t>(draw.red << 16 | draw.green << 8 | draw.blue);
    Tint* tint = nullptr;
    for (Tint& t : font.tints) {
        if (t.rgb == rgb) tint = &t;
    }
    if (tint == nullptr) {
        if (font.tints.size() == maxTints) return nullptr;
        tint = &font.tints.emplace_back();
        tint->rgb = rgb;
    }
    return tint;
}

// Appends the tinted pixels of glyphs cached since tint was last brought up to date; tint must be
// the current colour's.
static void catchUp(const Font& font, Tint& tint) {
    for (size_t i = tint.pixels.size(); i < font.coverage.size(); ++i)
        tint.pixels.push_back(blend(black, font.coverage[i]));
}

// Unscaled, so only the glyph's ink box needs drawing. An unclipped glyph goes in groups of four
// pixels: a row still black under the whole box (most rows of a frame: text on the cleared
// background) is copied from tint without reading the surface back, any other row blended. A
// glyph cut by the left or right edge goes pixel by pixel. The groups' padding leaves pixels as
// they were, so a row's black still starts where its ink ends.
// Tints copied on black rows: a full board's frame in 0.74 ms against 1.27 ms with every glyph
// blended (1.7 times, scripts/bench/board); either half alone, tints copied where four pixels
// read back black or blends that skip the read-back, gained 1.2 times at most.
static void blitGlyph(const Font& font, const Glyph& g, int32_t left, int32_t top,
                      const Tint* tint) {
    const int32_t x0 = std::max(left + g.inkLeft, 0);
    const int32_t x1 = std::min(left + g.inkRight, draw.width);
    const int32_t y0 = std::max(top + g.inkTop, 0);
    const int32_t y1 = std::min(top + g.inkBottom, draw.height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint8_t* cov = font.coverage.data() + g.coverage;
    const size_t surfaceStride = static_cast<size_t>(draw.width);
#if defined(__SSE2__) || defined(_M_X64)
    const int32_t groupsEnd = x0 + ((x1 - x0 + 3) & ~3);
    if (x0 == left + g.inkLeft && groupsEnd <= draw.width) {
        const auto r = static_cast<int16_t>(draw.red);
        const auto gr = static_cast<int16_t>(draw.green);
        const auto b = static_cast<int16_t>(draw.blue);
        const __m128i color = _mm_set_epi16(255, r, gr, b, 255, r, gr, b);
        const int32_t groups = (groupsEnd - x0) / 4;
        const ptrdiff_t first = (y0 - top) * g.stride + g.inkLeft;
        const uint8_t* src = cov + first;
        const uint32_t* over = tint ? tint->pixels.data() + g.coverage + first : nullptr;
        uint32_t* dst = draw.pixels.data() + static_cast<size_t>(y0) * surfaceStride + x0;
        int32_t* blackFrom = draw.blackFrom.data() + y0;
        for (int32_t y = y0; y < y1; ++y, src += g.stride, dst += surfaceStride, ++blackFrom) {
            auto* four = reinterpret_cast<__m128i*>(dst);
            if (over && *blackFrom <= x0) {
                for (int32_t k = 0; k < groups; ++k)
                    _mm_storeu_si128(four + k, loadFour(over + 4 * k));
            } else {
                for (int32_t k = 0; k < groups; ++k)
                    blendFour(dst + 4 * k, _mm_loadu_si128(four + k), src + 4 * k, color);
            }
            *blackFrom = std::max(*blackFrom, x1);
            if (over) over += g.stride;
        }
        return;
    }
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = cov + (y - top) * g.stride + (x0 - left);
        uint32_t* dst = draw.pixels.data() + static_cast<size_t>(y) * surfaceStride;
        for (int32_t x = x0; x < x1; ++x, ++src)
            dst[x] = blend(dst[x], *src);
        int32_t& blackFrom = draw.blackFrom[static_cast<size_t>(y)];
        blackFrom = std::max(blackFrom, x1);
    }
}

// The coverage at texel (col, row), 0 outside the bitmap.
static uint32_t texel(const uint8_t* cov, const Glyph& g, int64_t col, int64_t row) {
    if (col < 0 || row < 0 || col >= g.width || row >= g.height) return 0;
    return cov[row * g.stride + col];
}

// Draws g scaled, its top-left at (left, top) in 16.16. Each target pixel's centre is mapped
// back into the bitmap in fixed point; smooth fonts filter the four nearest texels, the others
// take the nearest one.
static void blitScaled(const Font& font, const Glyph& g, int64_t left, int64_t top) {
    const int64_t sx = draw.scaleX;
    const int64_t sy = draw.scaleY;
    if (sx <= 0 || sy <= 0 || g.width == 0 || g.height == 0) return;
    const int64_t invX = ((int64_t{1} << 32) + sx / 2) / sx;
    const int64_t invY = ((int64_t{1} << 32) + sy / 2) / sy;
    const int64_t x0 = std::max<int64_t>(firstPixelFrom(left), 0);
    const int64_t x1 = std::min<int64_t>(firstPixelFrom(left + sx * g.width), draw.width);
    const int64_t y0 = std::max<int64_t>(firstPixelFrom(top), 0);
    const int64_t y1 = std::min<int64_t>(firstPixelFrom(top + sy * g.height), draw.height);
    const uint8_t* cov = font.coverage.data() + g.coverage;
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t v = ((y * fixedOne + fixedHalf - top) * invY) >> 16;  // in texels, 16.16
        uint32_t* dst = draw.pixels.data() + y * draw.width;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t u = ((x * fixedOne + fixedHalf - left) * invX) >> 16;
            uint32_t a = 0;
            if (font.smooth) {
                // Texel centres sit at half-texel positions, so step back half a texel first.
                const int64_t su = u - fixedHalf;
                const int64_t sv = v - fixedHalf;
                const int64_t c = su >> 16;
                const int64_t r = sv >> 16;
                const uint32_t fx = static_cast<uint32_t>((su >> 8) & 0xFF);
                const uint32_t fy = static_cast<uint32_t>((sv >> 8) & 0xFF);
                const uint32_t top2 =
                    texel(cov, g, c, r) * (256 - fx) + texel(cov, g, c + 1, r) * fx;
                const uint32_t bottom2 =
                    texel(cov, g, c, r + 1) * (256 - fx) + texel(cov, g, c + 1, r + 1) * fx;
                a = (top2 * (256 - fy) + bottom2 * fy + 32768) >> 16;
            } else {
                a = texel(cov, g, std::min<int64_t>(u >> 16, g.width - 1),
                          std::min<int64_t>(v >> 16, g.height - 1));
            }
            dst[x] = blend(dst[x], a);
        }
        int32_t& blackFrom = draw.blackFrom[static_cast<size_t>(y)];
        blackFrom = std::max(blackFrom, static_cast<int32_t>(x1));
    }
}

static void record(const Text& text, int32_t x, int32_t y) {
    if (draw.textCount == draw.texts.size()) draw.texts.emplace_back();
    DrawnText& d = draw.texts[draw.textCount++];
    d.x = x;
    d.y = y;
    d.red = draw.red;
    d.green = draw.green;
    d.blue = draw.blue;
    d.sx = draw.sx;
    d.sy = draw.sy;
    d.text.assign(text);  // reuses the buffer an earlier frame's text left here
}

void resizeSurface(int32_t width, int32_t height) {
    draw.width = std::max(width, 0);
    draw.height = std::max(height, 0);
    draw.pixels.assign(static_cast<size_t>(draw.width) * static_cast<size_t>(draw.height), black);
    draw.blackFrom.assign(static_cast<size_t>(draw.height), 0);
}

const uint32_t* surfacePixels() {
    return draw.pixels.data();
}
int32_t surfaceWidth() {
    return draw.width;
}
int32_t surfaceHeight() {
    return draw.height;
}

void recordTexts(bool on) {
    draw.recording = on;
    draw.textCount = 0;
}

const std::vector<DrawnText>& textsSinceClear() {
    draw.texts.resize(draw.textCount);
    return draw.texts;
}

Font* loadFontFromMemory(std::vector<unsigned char> bytes, int32_t sizePx, int32_t style) {
    if (draw.freetype == nullptr && FT_Init_FreeType(&draw.freetype) != 0) {
        draw.freetype = nullptr;
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    font->fileBytes = std::move(bytes);
    font->smooth = (style & smoothFontStyle) != 0;

    bool sized = false;
    if (!font->fileBytes.empty() &&
        FT_New_Memory_Face(draw.freetype, font->fileBytes.data(),
                           static_cast<FT_Long>(font->fileBytes.size()), 0, &font->face) == 0) {
        for (int32_t px = sizePx; px >= 1 && !sized; --px) {
            sized = FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(px)) == 0;
        }
        if (!sized) FT_Done_Face(font->face);
    }
    if (!sized) return nullptr;
    font->ascenderPx = static_cast<int32_t>((font->face->size->metrics.ascender + 32) >> 6);
    loadedFonts.push_back(std::move(font));
    return loadedFonts.back().get();
}

Font* loadFont(const Text& path, int32_t sizePx, int32_t style) {
    OsFile file;
    if (!openFile(path, file)) return nullptr;  // no font file: the caller falls back
    std::vector<unsigned char> bytes(static_cast<size_t>(std::max<int64_t>(file.size, 0)));
    int64_t got = 0;
    while (got < file.size) {
        const int64_t n = readFileAt(file, got, bytes.data() + got, file.size - got);
        if (n <= 0) break;
        got += n;
    }
    closeFile(file);
    bytes.resize(static_cast<size_t>(got));
    return loadFontFromMemory(std::move(bytes), sizePx, style);
}

void useFont(Font* font) {
    draw.font = font;
}

void setBlendMode(int32_t) {
    // Text is always alpha blended: mode 3 is the only one the board sets.
}

void setColor(int32_t red, int32_t green, int32_t blue) {
    draw.red = clampChannel(red);
    draw.green = clampChannel(green);
    draw.blue = clampChannel(blue);
    draw.colorLanes =
        (uint64_t(draw.red) << 32) | (uint64_t(draw.green) << 16) | uint64_t(draw.blue);
}

void setScale(float sx, float sy) {
    draw.sx = sx;
    draw.sy = sy;
    // Rounded once here, so scaled drawing is exact integer maths from now on.
    draw.scaleX = std::llround(static_cast<double>(sx) * fixedOne);
    draw.scaleY = std::llround(static_cast<double>(sy) * fixedOne);
}

void drawText(const Text& text, int32_t x, int32_t y) {
    if (draw.recording) record(text, x, y);
    Font* font = draw.font;
    if (font == nullptr) {
        fillBuiltin();
        font = &builtin;
    }
    // The walk ends once the rest of the text can put nothing on the surface, so a text far
    // longer than the surface is wide costs what a visible one does.
    if (draw.scaleX == fixedOne && draw.scaleY == fixedOne) {
        Tint* tint = tintFor(*font);
        int64_t pen = x;
        for (char16_t unit : text) {
            if (beyondRightEdge(*font, pen * fixedOne, fixedOne)) break;
            const Glyph* g = glyphFor(*font, unit);
            if (g == nullptr) continue;  // no glyph: skipped, no advance
            if (tint && tint->pixels.size() < font->coverage.size()) catchUp(*font, *tint);
            const int64_t left = pen + g->offsetX;
            // Wholly left or right of the surface it would draw nothing; so left stays in range.
            if (left < draw.width && left + g->width > 0)
                blitGlyph(*font, *g, static_cast<int32_t>(left), y + g->offsetY, tint);
            pen += g->advance;
        }
        return;
    }
    if (draw.scaleX <= 0 || draw.scaleY <= 0) return;  // nothing drawn at such a scale
    int64_t pen = x * fixedOne;
    const int64_t top = y * fixedOne;
    for (char16_t unit : text) {
        if (beyondRightEdge(*font, pen, draw.scaleX)) break;
        const Glyph* g = glyphFor(*font, unit);
        if (g == nullptr) continue;
        blitScaled(*font, *g, pen + draw.scaleX * g->offsetX, top + draw.scaleY * g->offsetY);
        pen += draw.scaleX * g->advance;
    }
}

void clear() {
    std::fill(draw.pixels.begin(), draw.pixels.end(), black);
    std::fill(draw.blackFrom.begin(), draw.blackFrom.end(), 0);
    draw.textCount = 0;
}

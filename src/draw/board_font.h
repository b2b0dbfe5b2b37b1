// board_font.h - the board's font and where it is looked for, for every program that draws in it
// (the board, the replay tool and the history's chart).
#pragma once

#include <cstdint>

struct Font;

// The pixel height of the board's em.
constexpr int32_t boardFontSizePx = 10;

// Tahoma at the board's size, smoothly scaled: "c:\windows\fonts\tahoma.ttf" first, else
// tahoma.ttf in the Fonts folder of the Windows folder the system reports, else the face the
// system serves for "Tahoma"; nullptr when none loads, and the caller then draws in the built-in
// font.
Font* loadBoardFont();

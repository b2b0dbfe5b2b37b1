// builtin_font.h - the built-in 8 x 16 font: one bit per pixel, code units 32 to 127 only.
// The cells are Terminus Font 16 (SIL Open Font License 1.1), converted once by
// scripts/gen/builtin-font; 127 is an empty cell.
#pragma once

#include <cstdint>

constexpr int32_t builtinCellWidthPx = 8;
constexpr int32_t builtinCellHeightPx = 16;

// The 16 rows of unit's cell, top first, bit 7 the leftmost column; nullptr outside 32..127.
const uint8_t* builtinCell(char16_t unit);

// builtin_font.cpp - the cells of the built-in font, from the generated table.
// The table is Terminus Font 16 (Copyright (c) 2010 Dimitar Toshkov Zhekov, SIL Open Font
// License 1.1); regenerate it with scripts/gen/builtin-font, never edit it by hand.
#include "builtin_font.h"

static constexpr char16_t firstUnit = 32;
static constexpr char16_t lastUnit = 127;

static constexpr uint8_t cells[(lastUnit - firstUnit + 1) * builtinCellHeightPx] = {
#include "builtin_font.inc"
};

const uint8_t* builtinCell(char16_t unit) {
    if (unit < firstUnit || unit > lastUnit) return nullptr;
    return cells + (unit - firstUnit) * builtinCellHeightPx;
}

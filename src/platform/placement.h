// placement.h - where a window's client area opens, from its title's prefix.
// Pure 32-bit arithmetic on the desktop's right and bottom; nothing keeps the result on screen.
#pragma once

#include <cstdint>

#include "text.h"

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The screen position of the top-left of a w x h client area titled title, on a desktop whose
// right and bottom edges are right and bottom: centred, unless a fixed title prefix moves it.
ScreenPoint placeWindow(const Text& title, int32_t w, int32_t h, int32_t right, int32_t bottom);

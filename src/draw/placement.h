// placement.h - where a window's client area opens, from its title's prefix.
// Pure 32-bit arithmetic on the desktop's right and bottom, wrapping on overflow; nothing keeps the
// result on screen.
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

// a + b and a - b in 32 bits, wrapping around on overflow as the placement's arithmetic does.
int32_t wrappingAdd(int32_t a, int32_t b);
int32_t wrappingSubtract(int32_t a, int32_t b);

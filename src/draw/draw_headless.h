// draw_headless.h - what the headless back end adds to draw.h: memory only, no window.
// openWindow always succeeds at the size asked; present keeps the frame's drawText calls, and the
// surface holds its pixels until the next clear; a close request is made by the caller.
#pragma once

#include <vector>

#include "surface.h"

// The next closeRequested answers true, once.
void requestClose();

// The drawText calls of the frame presented last, in call order.
const std::vector<DrawnText>& presentedTexts();

// The frame presented last as an RGB PNG at path (all black before the first present).
bool writePresentedPng(const Text& path);

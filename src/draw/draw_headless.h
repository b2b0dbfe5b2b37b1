// draw_headless.h - what the headless back end adds to draw.h: memory only, no window.
// openWindow always succeeds at the size asked; present keeps the frame's drawText calls, and the
// surface holds its pixels until the next clear; a close request is made by the caller.
#pragma once

#include <string>
#include <vector>

#include "surface.h"

// The next closeRequested answers true, once.
void requestClose();

// The drawText calls of the frame presented last, in call order.
const std::vector<DrawnText>& presentedTexts();

// The frame presented last as the bytes of an RGB PNG (all black before the first present);
// empty when it can't be encoded.
std::string presentedPng();

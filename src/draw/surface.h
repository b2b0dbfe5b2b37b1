// surface.h - the software surface behind draw.h; for the back ends only.
// raster.cpp rasterises every draw.h call into it; a back end sizes it when its window
// opens and copies it out in present. Pixels are 0xFFRRGGBB, rows top-down, no padding.
#pragma once

#include <cstdint>
#include <vector>

#include "text.h"

// One drawText call as it was made, with the drawing state in effect.
struct DrawnText {
    int32_t x = 0;
    int32_t y = 0;
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    float sx = 1;
    float sy = 1;
    Text text;
};

// Makes the surface width x height, all black.
void resizeSurface(int32_t width, int32_t height);

// The surface's pixels, surfaceWidth() x surfaceHeight() of them.
const uint32_t* surfacePixels();

// When on, every drawText call is kept until the next clear (the headless back end uses it).
void recordTexts(bool on);

// The drawText calls since the last clear, in call order, while recording is on.
const std::vector<DrawnText>& textsSinceClear();

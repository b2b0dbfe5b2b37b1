// draw_headless.cpp - the back end with no window: frames stay in memory for tests and replays.
// openWindow always succeeds at the size asked and records every drawText; present keeps a copy
// of the surface and of the frame's calls. No placement, no device, no messages.
#include "draw_headless.h"

#include "draw.h"
#include "png.h"

struct HeadlessState {
    Text title;
    bool closePending = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> presented;
    std::vector<DrawnText> presentedTexts;
};
static HeadlessState headless;

void selectDirect3D9(int32_t) {}

void setWindowTitle(const Text& title) {
    headless.title = title;
}

bool openWindow(int32_t width, int32_t height, int32_t, int32_t, int32_t) {
    resizeSurface(width, height);
    recordTexts(true);
    headless.width = surfaceWidth();
    headless.height = surfaceHeight();
    headless.presented.assign(surfacePixels(),
                              surfacePixels() + static_cast<size_t>(headless.width) *
                                                    static_cast<size_t>(headless.height));
    headless.presentedTexts.clear();
    return true;
}

void present(int32_t) {
    const size_t count = static_cast<size_t>(surfaceWidth()) * static_cast<size_t>(surfaceHeight());
    // assign copies into the buffers of the frame before, so a steady loop allocates nothing.
    headless.presented.assign(surfacePixels(), surfacePixels() + count);
    headless.width = surfaceWidth();
    headless.height = surfaceHeight();
    const std::vector<DrawnText>& texts = textsSinceClear();
    headless.presentedTexts.assign(texts.begin(), texts.end());
}

bool closeRequested() {
    const bool requested = headless.closePending;
    headless.closePending = false;
    return requested;
}

void requestClose() {
    headless.closePending = true;
}

const std::vector<DrawnText>& presentedTexts() {
    return headless.presentedTexts;
}

bool writePresentedPng(const Text& path) {
    return writePng(path, headless.presented.data(), headless.width, headless.height);
}

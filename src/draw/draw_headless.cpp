// draw_headless.cpp - the back end with no window: frames stay in memory for tests and replays.
// openWindow always succeeds at the size asked and records every drawText; present keeps the
// frame's calls. No placement, no device, no messages.
#include "draw_headless.h"

#include "draw.h"
#include "png.h"

struct HeadlessState {
    bool closePending = false;
    std::vector<DrawnText> presentedTexts;
};
static HeadlessState headless;

void selectDirect3D9(int32_t) {}

void setWindowTitle(const Text&) {}

bool openWindow(int32_t width, int32_t height, int32_t, int32_t, int32_t) {
    resizeSurface(width, height);
    recordTexts(true);
    headless.presentedTexts.clear();
    return true;
}

// The pixels need no copy: nothing draws between a present and the next frame's clear, so the
// surface itself holds the frame presented last whenever a PNG is asked for.
void present(int32_t) {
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

std::string presentedPng() {
    if (surfaceWidth() < 1 || surfaceHeight() < 1) return std::string();
    return encodePng(surfacePixels(), surfaceWidth(), surfaceHeight());
}

// placement.cpp - where a window's client area opens: centred, or moved by a title prefix.
// Pure 32-bit integer arithmetic on the desktop's right and bottom edges, wrapping on overflow;
// the result is never kept on screen, so a client larger than the desktop gets a negative x or y.
#include "placement.h"

#include <string_view>

static constexpr int32_t edgeMarginPx = 50;
static constexpr int32_t lowDesktopMaxPx = 768;
static constexpr int32_t tallClientMinPx = 701;
static constexpr int32_t lowDesktopTopPx = 5;

// Rounds toward zero, as C's division does; the halves are taken one by one, so 1271 on 1366
// gives 683 - 635, not (1366 - 1271) / 2.
static int32_t half(int32_t v) {
    return v / 2;
}

// The title's first prefix.size() units equal prefix. A shorter title reads as padded with
// spaces, and no prefix ends in a space, so it never matches.
static bool startsWith(const Text& title, std::u16string_view prefix) {
    return title.size() >= prefix.size() &&
           std::u16string_view(title).substr(0, prefix.size()) == prefix;
}

// Through uint32_t, which wraps where int32_t arithmetic would overflow into undefined behaviour.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrappingSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// v - size - 50: the far edge of a size-long client placed 50 px in from the desktop edge v.
static int32_t inFromEdge(int32_t v, int32_t size) {
    return wrappingSubtract(wrappingSubtract(v, size), edgeMarginPx);
}

// Bottom-right corner 50 px in from the desktop's edges; on a desktop at most 768 high a client
// taller than 700 starts 5 px below the top instead.
static void placeBottomRight(ScreenPoint& at, int32_t w, int32_t h, int32_t right, int32_t bottom) {
    at.x = inFromEdge(right, w);
    at.y = (bottom <= lowDesktopMaxPx && h >= tallClientMinPx) ? lowDesktopTopPx
                                                               : inFromEdge(bottom, h);
}

ScreenPoint placeWindow(const Text& title, int32_t w, int32_t h, int32_t right, int32_t bottom) {
    ScreenPoint at;
    at.x = wrappingSubtract(half(right), half(w));
    at.y = wrappingSubtract(half(bottom), half(h));
    // All rules are tested in this order; the prefixes differ early, so at most one matches.
    if (startsWith(title, u"Kestrel")) placeBottomRight(at, w, h, right, bottom);
    if (startsWith(title, u"Yew")) placeBottomRight(at, w, h, right, bottom);
    if (startsWith(title, u".")) at = {3, 25};
    if (startsWith(title, u"Fenn")) at.y = inFromEdge(bottom, h);
    if (startsWith(title, u"[Loom #1")) at = {30, 30};
    if (startsWith(title, u"[Loom #2")) at = {30, 250};
    if (startsWith(title, u"[Loom #3")) at = {540, 30};
    if (startsWith(title, u"[Loom #4")) at = {540, 250};
    return at;
}

// board.cpp - draws the 450 slots of the statistics grid, column by column.
// Relies on the main loop leaving scale 1 and alpha blending set; draws through draw.h only.
// A changed slot alternates its new value (white) with the size of the change (fuchsia).

#include "board.h"

#include <iterator>
#include <new>
#include <utility>

#include "draw.h"

struct Colour {
    int32_t red, green, blue;
};

struct SlotRange {
    int32_t first, last;
};

static constexpr int32_t rowsPerColumn = 65;
static constexpr int32_t rowHeightPx = 10;
static constexpr int32_t columnWidthPx = 210;
static constexpr int32_t nameOffsetPx = 4;
static constexpr int32_t valueOffsetPx = 165;
static constexpr int32_t markOffsetPx = 170;
static constexpr int32_t nameLengthUnits = 31;
static constexpr int32_t rebaseThreshold = 50;

static constexpr Colour defaultNameColour = {150, 150, 200};
static constexpr Colour firstNameColour = {255, 255, 100};
static constexpr Colour highlightNameColour = {255, 150, 100};
static constexpr Colour greyNameColour = {150, 150, 150};
static constexpr Colour unchangedColour = {0, 200, 0};
static constexpr Colour changedColour = {255, 255, 255};
static constexpr Colour markColour = {255, 0, 255};
static constexpr Colour watchedColour = {255, 255, 0};

static constexpr int32_t highlightSlots[] = {21, 31, 45};
static constexpr SlotRange greySlots[] = {{52, 53}, {98, 117}, {131, 152}, {181, 196}, {205, 215}};
static constexpr int32_t watchedSlots[] = {12, 13, 14, 77, 78};

static bool isOneOf(int32_t slot, const int32_t* slots, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (slots[k] == slot) return true;
    }
    return false;
}

static Colour nameColour(int32_t slot) {
    if (slot == 0) return firstNameColour;
    if (isOneOf(slot, highlightSlots, std::size(highlightSlots))) return highlightNameColour;
    for (const SlotRange& range : greySlots) {
        if (slot >= range.first && slot <= range.last) return greyNameColour;
    }
    return defaultNameColour;
}

static void useColour(const Colour& colour) {
    setColor(colour.red, colour.green, colour.blue);
}

// The change mark: the first five units of "%#.9g" of the difference, after a "+" when it rose.
// The new value is rounded to single precision before the subtraction, the old one is not.
static Text changeMark(const Text& now, const Text& before) {
    double rounded = static_cast<float>(toFloat(now));
    float difference = static_cast<float>(rounded - toFloat(before));
    Text mark = slice(floatText(difference), 0, 5);
    return difference > 0 ? concat(u"+", mark) : mark;
}

void drawGrid(StatSnapshot& snapshot, int32_t blinkPhase) {
    int32_t x = 0;
    int32_t row = 0;
    int32_t changeCount = 0;
    for (int32_t slot = 0; slot < drawnSlotCount; ++slot) {
        const size_t k = size_t(slot);
        const int32_t y = row * rowHeightPx;
        useColour(nameColour(slot));
        drawText(slice(snapshot.names[k], 0, nameLengthUnits), x + nameOffsetPx, y);
        useColour(unchangedColour);
        const Text& value = snapshot.current[k];
        if (compareText(snapshot.previous[k], value) == 0) {
            drawText(value, x + valueOffsetPx, y);
        } else {
            // The slot that triggers a re-base still shows its real change: its old previous
            // value is moved aside first (not copied: a value can be huge).
            const Text* before = &snapshot.previous[k];
            Text rebasedBefore;
            changeCount += 1;
            if (changeCount > rebaseThreshold) {
                rebasedBefore = std::move(snapshot.previous[k]);
                try {
                    rotate(snapshot);
                    before = &rebasedBefore;
                } catch (const std::bad_alloc&) {
                    // No room for the copies: the snapshot stays as it was, and the next changed
                    // slot or frame tries again.
                    snapshot.previous[k] = std::move(rebasedBefore);
                }
            }
            useColour(changedColour);
            if (blinkPhase == -1) {
                useColour(markColour);
                if (isOneOf(slot, watchedSlots, std::size(watchedSlots))) {
                    useColour(watchedColour);
                    drawText(value, x + valueOffsetPx, y);
                } else {
                    drawText(changeMark(value, *before), x + markOffsetPx, y);
                }
            }
            if (blinkPhase == 1) drawText(value, x + valueOffsetPx, y);
        }
        row += 1;
        if (row >= rowsPerColumn) {
            row = 0;
            x += columnWidthPx;
        }
    }
}

// snapshot.h - the one record of what the board shows: names, current and previous values.
// Written by reload and parse, read (and re-based) by the board, counters read by the main loop.
// Slots 450 to 499 can be written by a parse but are never drawn or rotated.
#pragma once

#include <array>
#include <cstdint>

#include "text.h"

constexpr int32_t slotCount = 500;
constexpr int32_t drawnSlotCount = 450;

struct StatSnapshot {
    std::array<Text, slotCount> names;
    std::array<Text, slotCount> current;
    std::array<Text, slotCount> previous;
    int32_t parsedCount = 0;  // pairs taken by the latest parse
    int32_t updateCount = 0;  // distinct timestamps seen since start; never decreases
    Text timestamp;           // timestamp of the output behind `current`
    Text keptLine;            // latest stats line found; survives reloads that find none
    int32_t keptStart = 0;    // index just past the first "] " of keptLine (1 without one)
    Text logName;             // upper-cased name of the chat log last chosen
};

// Whether a rotation gives slot's previous the text of its current: the drawn slots only.
constexpr bool rotatesSlot(size_t slot) {
    return slot < size_t(drawnSlotCount);
}

// previous takes the texts of current in the slots that rotate; slots 450 to 499 are left
// alone. A slot that holds its text already is left as it is, so re-basing an unchanged board
// copies nothing. All or nothing: throws bad_alloc, with the snapshot as it was, when a copy can
// not be had.
void rotate(StatSnapshot& snapshot);

// How one slot's text takes another's, shared by rotate and the parser, so that a change of many
// slots is all or nothing: each take is decided and its copy made aside before any slot
// changes, and then made without allocating.
// - nothing: the slot holds the text already.
// - inPlace: the slot's room fits the text.
// - copied: the slot needs a buffer of its own, as its room is too small, or far larger than
//   the text (so that a huge old value lets its memory go).
enum class Take : uint8_t { nothing, inPlace, copied };
Take takeFor(const Text& to, const Text& from);
// copy receives from's text when take is copied; throws bad_alloc.
void copyAside(Take take, const Text& from, Text& copy);
// to takes from's text as take says, from copy when copied; allocates nothing.
void makeTake(Take take, Text& to, const Text& from, Text& copy);

// stats_line.cpp - splits the kept stats line into its timestamp and name/value slots.
// The pairs read "name: value " one after another; slots are matched by position, not name.
// A parse first finds every pair's place in one pass over the line, then builds aside the texts
// that change and the copies the snapshot's rotation needs, and only then swaps them in: a line
// whose texts can not all be had leaves the snapshot as it was, as any line the board can not
// use does.

#include "stats_line.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "block_mask.h"

// Where one pair's name and value lie in the line.
struct PairPlace {
    int64_t nameAt, nameUnits, valueAt, valueUnits;
};

// What a parse writes, built before the snapshot is touched, and let go when the parse ends.
struct ParseAside {
    PairPlace pairs[slotCount];
    bool freshName[slotCount];
    bool freshValue[slotCount];
    Take previousTake[slotCount];
    bool previousMoves[slotCount];  // previous takes current's buffer, as current takes another
    std::array<Text, slotCount> names, current, previous;
    Text timestamp;
};

// The "] " that ends the timestamp: keptStart less these units is the timestamp's end.
constexpr int32_t bracketUnits = 2;
// The parse goes on to another pair while the rest of the line holds this many units or more.
constexpr int64_t pairUnitsMin = 4;

constexpr int64_t blockUnits = 32;

// The block of units from at on; one that would reach past length is a copy, padded with zeros.
static Block blockAt(const char16_t* units, int64_t at, int64_t length) {
    if (length - at >= blockUnits) return loadBlock(units + at);
    char16_t tail[blockUnits] = {};
    std::memcpy(tail, units + at, size_t(length - at) * sizeof(char16_t));
    return loadBlock(tail);
}

// Index of the first space in [from, length) of units; -1 when there is none.
static int64_t nextSpace(const char16_t* units, int64_t from, int64_t length) {
    for (int64_t at = from; at < length; at += blockUnits) {
        const uint32_t spaces = unitBits(sameUnits(blockAt(units, at, length), u' ')) &
                                uint32_t(bitsBelow(length - at));
        if (spaces != 0) return at + std::countr_zero(spaces);
    }
    return -1;
}

// The first index from from on where units stops reading as slot's units with no space among
// them: a space, a unit other than slot's, or the end of slot or of units. So a slot that the
// line gives again is compared in the same pass that looks for the space after it.
static int64_t matchedTo(const char16_t* units, int64_t from, int64_t length, const Text& slot) {
    const int64_t end = std::min(length, from + int64_t(slot.size()));
    int64_t at = from;
    for (; end - at >= blockUnits; at += blockUnits) {
        const Block line = loadBlock(units + at);
        const Block kept = loadBlock(slot.data() + (at - from));
        const uint32_t stops = ~unitBits(sameUnits(line, kept)) | unitBits(sameUnits(line, u' '));
        if (stops != 0) return at + std::countr_zero(stops);
    }
    // The rest is shorter than a block, as most values are whole: compared unit by unit, as a
    // padded copy of the slot's units would be read back before its stores have landed.
    const char16_t* kept = slot.data() + (at - from);
    for (; at < end; ++at, ++kept)
        if (units[at] != *kept || units[at] == u' ') return at;
    return end;
}

// The index of the space that ends the value from from on (-1 when there is none, and the value
// is empty), found in the pass that compares the value with slot; and whether slot holds it.
static int64_t valueEnd(const char16_t* units, int64_t from, int64_t length, const Text& slot,
                        bool& same) {
    const int64_t matched = matchedTo(units, from, length, slot);
    // No space before matched: the search goes on from there.
    const int64_t space =
        matched < length && units[matched] == u' ' ? matched : nextSpace(units, matched, length);
    same = space < 0 ? slot.empty() : matched == space && space - from == int64_t(slot.size());
    return space;
}

// Finds the pairs from rest on, as cutting the rest of the line pair by pair would: the name
// runs to the next space less its last unit (the colon), the value to the space after it. Also
// notes which slots the line gives another text, so that the rest keep theirs uncopied.
static int32_t findPairs(const StatSnapshot& snapshot, int64_t rest, ParseAside& aside) {
    const char16_t* units = snapshot.keptLine.data();
    const int64_t length = int64_t(snapshot.keptLine.size());
    int32_t count = 0;
    int64_t space = nextSpace(units, rest, length);
    for (;;) {
        const auto k = size_t(count);
        PairPlace& pair = aside.pairs[k];
        pair.nameAt = rest;
        pair.nameUnits = space < 0 ? 0 : std::max<int64_t>(0, space - rest - 1);
        aside.freshName[k] = !holdsUnits(snapshot.names[k], units + rest, size_t(pair.nameUnits));
        bool same = snapshot.current[k].empty();
        if (space >= 0) {
            rest = space + 1;
            space = valueEnd(units, rest, length, snapshot.current[k], same);
        }
        // A last value with no space after it reads as empty.
        pair.valueAt = rest;
        pair.valueUnits = space < 0 ? 0 : space - rest;
        aside.freshValue[k] = !same;
        if (space >= 0) rest = space + 1;
        ++count;

        // Pairs beyond the last slot are dropped. A rest long enough for a pair but with no
        // space in it would make no progress: that leftover is dropped too.
        if (length - rest < pairUnitsMin || count == slotCount) break;
        space = nextSpace(units, rest, length);
        if (space < 0) break;
    }
    return count;
}

// Builds aside every text that changes: a new timestamp, and each name and value the line gives
// a slot that holds another. Beside the aside itself, only here does a parse allocate; throws
// bad_alloc.
static void buildAside(const StatSnapshot& snapshot, int32_t count, bool newOutput,
                       ParseAside& aside) {
    const Text& line = snapshot.keptLine;
    if (newOutput) aside.timestamp = slice(line, 0, snapshot.keptStart - bracketUnits);
    // The first output ever seen shows no differences: previous takes the values too.
    const bool firstOutput = snapshot.updateCount + (newOutput ? 1 : 0) == 1;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        const auto k = size_t(slot);
        const bool parsed = slot < count;
        const PairPlace& pair = aside.pairs[k];
        // findPairs has compared the slots it filled; the others keep their texts.
        aside.freshName[k] = parsed && aside.freshName[k];
        aside.freshValue[k] = parsed && aside.freshValue[k];
        if (aside.freshName[k])
            aside.names[k].assign(line, size_t(pair.nameAt), size_t(pair.nameUnits));
        if (aside.freshValue[k])
            aside.current[k].assign(line, size_t(pair.valueAt), size_t(pair.valueUnits));

        // previous as the snapshot's rotation makes it, or taking the first output's value.
        Take& take = aside.previousTake[k];
        take = Take::nothing;
        aside.previousMoves[k] = false;
        const Text& value = aside.freshValue[k] ? aside.current[k] : snapshot.current[k];
        if (parsed && firstOutput) {
            take = takeFor(snapshot.previous[k], value);
            copyAside(take, value, aside.previous[k]);
        } else if (newOutput && rotatesSlot(k)) {
            // A value about to be replaced moves into previous, uncopied.
            aside.previousMoves[k] = aside.freshValue[k];
            if (!aside.previousMoves[k]) {
                take = takeFor(snapshot.previous[k], snapshot.current[k]);
                copyAside(take, snapshot.current[k], aside.previous[k]);
            }
        }
    }
}

void parse(StatSnapshot& snapshot) {
    const Text& line = snapshot.keptLine;
    const int64_t length = int64_t(line.size());
    const int32_t start = snapshot.keptStart;
    try {
        const std::unique_ptr<ParseAside> aside(new ParseAside);  // its arrays filled as used

        // One space after the "] " is skipped; a start at the line's end reads a space there.
        int64_t rest = std::max(0, start);
        if (rest >= length || line[size_t(rest)] == u' ') rest += 1;
        rest = std::min(rest, length);
        const int32_t count = findPairs(snapshot, rest, *aside);

        // The timestamp is everything before the "]"; a new one is a new output. A start past
        // the line's end pads the timestamp with spaces, as slice does.
        const int64_t stampUnits = std::max(0, start - bracketUnits);
        const bool newOutput =
            stampUnits <= length
                ? !holdsUnits(snapshot.timestamp, line.data(), size_t(stampUnits))
                : !sameText(slice(line, 0, start - bracketUnits), snapshot.timestamp);
        buildAside(snapshot, count, newOutput, *aside);

        // From here on nothing allocates: every text is swapped in.
        if (newOutput) {
            snapshot.timestamp.swap(aside->timestamp);
            snapshot.updateCount += 1;
        }
        for (size_t k = 0; k < size_t(slotCount); ++k) {
            if (aside->previousMoves[k]) snapshot.previous[k].swap(snapshot.current[k]);
            const Text& value = aside->freshValue[k] ? aside->current[k] : snapshot.current[k];
            makeTake(aside->previousTake[k], snapshot.previous[k], value, aside->previous[k]);
            if (aside->freshName[k]) snapshot.names[k].swap(aside->names[k]);
            if (aside->freshValue[k]) snapshot.current[k].swap(aside->current[k]);
        }
        snapshot.parsedCount = count;
    } catch (const std::bad_alloc&) {
        // Too large to hold: keep what we have, and try again at the next reload.
    }
}  // the texts swapped out go with the aside

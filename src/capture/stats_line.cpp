// stats_line.cpp - splits the kept stats line into its timestamp and name/value slots.
// The pairs read "name: value " one after another; slots are matched by position, not name.
// A parse first finds every pair's place in one pass over the line, then builds the texts that
// change aside and only then swaps them in: a line whose texts can not all be had leaves the
// snapshot as it was, as any line the board can not use does.

#include "stats_line.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(TALLYMOOR_PLAIN_SEARCH)
#include <emmintrin.h>
#define TALLYMOOR_SSE2_SPACES 1
#endif

// Where one pair's name and value lie in the line.
struct PairPlace {
    int64_t nameAt, nameUnits, valueAt, valueUnits;
};

// How a parse gives a slot of previous its text.
enum class PreviousTake : uint8_t { same, fresh, fromCurrent };

// What a parse writes, built before the snapshot is touched. File-static, so that finding the
// pairs and deciding what changes allocate nothing; the texts are let go after every parse.
struct ParseAside {
    PairPlace pairs[slotCount];
    bool freshName[slotCount];
    bool freshValue[slotCount];
    PreviousTake previousTake[slotCount];
    std::array<Text, slotCount> names, current, previous;
    Text timestamp;
};
static ParseAside aside;

// Index of the first space in [from, length) of units; -1 when there is none.
static int64_t nextSpace(const char16_t* units, int64_t from, int64_t length) {
    int64_t at = from;
#ifdef TALLYMOOR_SSE2_SPACES
    // SSE2, 32 units a round: 300 M units in 57 ms, against 80 ms 8 units a round and 221 ms
    // for u16string::find.
    const __m128i space = _mm_set1_epi16(0x20);
    const auto hits = [&](int64_t i) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)), space);
    };
    for (; length - at >= 32; at += 32) {
        const __m128i any = _mm_or_si128(_mm_or_si128(hits(at), hits(at + 8)),
                                         _mm_or_si128(hits(at + 16), hits(at + 24)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; length - at >= 8; at += 8) {
        const auto found = uint32_t(_mm_movemask_epi8(hits(at)));
        if (found != 0) return at + std::countr_zero(found) / 2;
    }
#else
    // Four units a word: a unit that is a space leaves a zero unit in word ^ spaces.
    constexpr uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    for (; length - at >= 4; at += 4) {
        uint64_t word;
        std::memcpy(&word, units + at, sizeof word);
        word ^= 0x20 * ones;
        if (((word - ones) & ~word & highs) != 0) break;
    }
#endif
    for (; at < length; ++at) {
        if (units[at] == u' ') return at;
    }
    return -1;
}

// Whether text holds exactly the count units at at. memcmp: 300 M units in 75 ms, against
// 470 ms for u16string::compare, which goes unit by unit.
static bool holds(const Text& text, const char16_t* at, int64_t count) {
    return int64_t(text.size()) == count &&
           (count == 0 || std::memcmp(text.data(), at, size_t(count) * sizeof(char16_t)) == 0);
}

// The first index from from on where units stops reading as slot's units with no space among
// them: a space, a unit other than slot's, or the end of slot or of units. So a slot that the
// line gives again is compared in the same pass that looks for the space after it.
static int64_t matchedTo(const char16_t* units, int64_t from, int64_t length, const Text& slot) {
    const char16_t* same = slot.data();
    const int64_t end = std::min(length, from + int64_t(slot.size()));
    int64_t at = from;
#ifdef TALLYMOOR_SSE2_SPACES
    const __m128i space = _mm_set1_epi16(0x20);
    for (; end - at >= 8; at += 8) {
        const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(same + (at - from)));
        const auto good = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(line, kept))) &
                          ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(line, space)));
        if (good != 0xFFFFu) return at + std::countr_one(good) / 2;
    }
#else
    constexpr uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    for (; end - at >= 4; at += 4) {
        uint64_t line, kept;
        std::memcpy(&line, units + at, sizeof line);
        std::memcpy(&kept, same + (at - from), sizeof kept);
        const uint64_t spaced = line ^ (0x20 * ones);
        if (line != kept || ((spaced - ones) & ~spaced & highs) != 0) break;
    }
#endif
    for (; at < end; ++at) {
        if (units[at] == u' ' || units[at] != same[at - from]) return at;
    }
    return at;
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
static int32_t findPairs(const StatSnapshot& snapshot, int64_t rest) {
    const char16_t* units = snapshot.keptLine.data();
    const int64_t length = int64_t(snapshot.keptLine.size());
    int32_t count = 0;
    int64_t space = nextSpace(units, rest, length);
    for (;;) {
        const auto k = size_t(count);
        PairPlace& pair = aside.pairs[k];
        pair.nameAt = rest;
        pair.nameUnits = space < 0 ? 0 : std::max<int64_t>(0, space - rest - 1);
        aside.freshName[k] = !holds(snapshot.names[k], units + rest, pair.nameUnits);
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

        // Pairs beyond the last slot are dropped. Four or more units left but no space in them
        // would make no progress: the leftover is dropped too.
        if (length - rest < 4 || count == slotCount) break;
        space = nextSpace(units, rest, length);
        if (space < 0) break;
    }
    return count;
}

// Gives back every buffer set aside: a text assigned an empty one would keep its room, and one
// huge value would then hold its memory for the rest of the run.
static void letAsideGo() {
    for (size_t slot = 0; slot < size_t(slotCount); ++slot) {
        Text().swap(aside.names[slot]);
        Text().swap(aside.current[slot]);
        Text().swap(aside.previous[slot]);
    }
    Text().swap(aside.timestamp);
}

// Builds aside every text that changes: a new timestamp, and each name and value the line gives
// a slot that holds another. Only here does a parse allocate; throws bad_alloc.
static void buildAside(const StatSnapshot& snapshot, int32_t count, bool newOutput) {
    const Text& line = snapshot.keptLine;
    const char16_t* units = line.data();
    const int32_t stampEnd = snapshot.keptStart - 2;
    if (newOutput) aside.timestamp = slice(line, 0, stampEnd);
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

        PreviousTake& take = aside.previousTake[k];
        take = PreviousTake::same;
        if (parsed && firstOutput) {
            if (!holds(snapshot.previous[k], units + pair.valueAt, pair.valueUnits)) {
                take = PreviousTake::fresh;
                aside.previous[k].assign(line, size_t(pair.valueAt), size_t(pair.valueUnits));
            }
        } else if (newOutput && slot < drawnSlotCount) {
            // The rotation: a value about to be replaced moves into previous, uncopied.
            const Text& old = snapshot.current[k];
            if (aside.freshValue[k]) {
                take = PreviousTake::fromCurrent;
            } else if (!holds(snapshot.previous[k], old.data(), int64_t(old.size()))) {
                take = PreviousTake::fresh;
                aside.previous[k] = old;
            }
        }
    }
}

void parse(StatSnapshot& snapshot) {
    const Text& line = snapshot.keptLine;
    const int64_t length = int64_t(line.size());
    const int32_t start = snapshot.keptStart;

    // One space after the "] " is skipped; a start at the line's end reads a space there.
    int64_t rest = std::max(0, start);
    if (rest >= length || line[size_t(rest)] == u' ') rest += 1;
    rest = std::min(rest, length);
    const int32_t count = findPairs(snapshot, rest);

    // The timestamp is everything before the "]"; a new one is a new output.
    const int64_t stampUnits = std::max(0, start - 2);
    bool newOutput = false;
    try {
        // A start past the line's end pads the timestamp with spaces, as slice does.
        newOutput = stampUnits <= length
                        ? !holds(snapshot.timestamp, line.data(), stampUnits)
                        : compareText(slice(line, 0, start - 2), snapshot.timestamp) != 0;
        buildAside(snapshot, count, newOutput);
    } catch (const std::bad_alloc&) {
        letAsideGo();
        return;  // too large to hold: keep what we have, and try again at the next reload
    }

    // From here on nothing allocates: every text is swapped in.
    if (newOutput) {
        snapshot.timestamp.swap(aside.timestamp);
        snapshot.updateCount += 1;
    }
    for (size_t k = 0; k < size_t(slotCount); ++k) {
        if (aside.previousTake[k] == PreviousTake::fromCurrent) {
            snapshot.previous[k].swap(snapshot.current[k]);
        } else if (aside.previousTake[k] == PreviousTake::fresh) {
            snapshot.previous[k].swap(aside.previous[k]);
        }
        if (aside.freshName[k]) snapshot.names[k].swap(aside.names[k]);
        if (aside.freshValue[k]) snapshot.current[k].swap(aside.current[k]);
    }
    snapshot.parsedCount = count;
    letAsideGo();  // the texts swapped out
}

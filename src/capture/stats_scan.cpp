// stats_scan.cpp - the stats-line scanner over 64-byte block masks (block_mask.h).
// A line is decided by one rule, headIsStats over the head that feedHead builds. The searches
// only choose which lines to decide: a hit shows where the word may begin, and the two bytes
// before it rule most hits out at once. Where no CR lies near a hit, the nearest mark beside it
// says what the head would say, and only where CRs blur the bytes is the head built from the
// line's first byte.
#include "stats_scan.h"

#include <bit>
#include <cstring>

#include "block_mask.h"

static const char statsWord[] = "Adventurer";
constexpr int64_t statsWordBytes = 10;

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

// The masks of the 64-byte block at p (or of markStep bytes): bit i stands for p[i].
template <int size>
static inline BlockOf<size> lineEndFlags(const BlockOf<size>& block) {
    return anyOf(sameBytes(block, '\n'), sameBytes(block, 0));
}

TALLYMOOR_MASK_FUNCTION static uint64_t lineEndsAt(const uint8_t* p) {
    return byteBits(lineEndFlags(loadBlock(p)));
}

TALLYMOOR_MASK_FUNCTION static uint64_t crsAt(const uint8_t* p) {
    return byteBits(sameBytes(loadBlock(p), '\r'));
}

TALLYMOOR_MASK_FUNCTION static uint64_t bracketsAt(const uint8_t* p) {
    return byteBits(sameBytes(loadBlock(p), ']'));
}

// The hits, which also reads the byte after the block. Every block is looked at whole, with no
// branch on whether it holds an 'A': in chat, about two blocks in five hold one, and a branch on
// that is mispredicted often enough to cost more than the second load.
TALLYMOOR_MASK_FUNCTION static uint64_t hitsAt(const uint8_t* p) {
    const Block as = sameBytes(loadBlock(p), 'A');
    const Block next = loadBlock(p + 1);
    return byteBits(allOf(as, anyOf(sameBytes(next, 'd'), sameBytes(next, '\r'))));
}

// Whether the stretchBytes at p hold an 'A', the first byte of every hit.
constexpr int64_t stretchBytes = 256;

TALLYMOOR_MASK_FUNCTION static bool asIn(const uint8_t* p) {
    return anySet(sameBytes(loadBlock<stretchBytes>(p), 'A'));
}

// The marks of the 16 bytes at p. The nearest mark mostly lies within a few bytes, so marks are
// looked for 16 bytes at a time rather than 64.
constexpr int markStep = 16;

static inline uint64_t marksAt(const uint8_t* p) {
    const BlockOf<markStep> here = loadBlock<markStep>(p), next = loadBlock<markStep>(p + 1);
    const BlockOf<markStep> spaced = anyOf(sameBytes(next, ' '), sameBytes(next, '\r'));
    return byteBits(anyOf(lineEndFlags(here), allOf(sameBytes(here, ']'), spaced)));
}

// The lowest index of data [lo, hi) whose bit the mask sets, or -1. The mask looks at step bytes
// at a time, and whole steps are loaded past hi.
template <uint64_t (*mask)(const uint8_t*), int step = 64>
static int64_t firstIn(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = lo; at < hi; at += step) {
        const uint64_t bits = mask(data + at) & bitsBelow(hi - at);
        if (bits != 0) return at + std::countr_zero(bits);
    }
    return -1;
}

// The highest index of data [lo, hi) whose bit the mask sets, or -1; whole steps are loaded
// below lo.
template <uint64_t (*mask)(const uint8_t*), int step = 64>
static int64_t lastIn(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = hi - step; at + step > lo; at -= step) {
        const uint64_t bits = mask(data + at) & ~bitsBelow(lo - at);
        if (bits != 0) return at + 63 - std::countl_zero(bits);
    }
    return -1;
}

// A mark found beside a hit, with its kind, which decides what the mark says of the hit.
enum class MarkKind : uint8_t { lineEnd, bracketSpace, bracketCr };
struct Mark {
    int64_t at;  // -1: none, as for a line end just before the range
    MarkKind kind;
};

// The marks of the 16 bytes at p by kind, one mask each. Telling the kind from the masks spares
// the load of the mark's bytes after it is found, which the judging of a hit would wait for.
struct MarkBits {
    uint64_t lineEnds, bracketSpaces, bracketCrs;
};

static inline MarkBits markBitsAt(const uint8_t* p) {
    const BlockOf<markStep> here = loadBlock<markStep>(p), next = loadBlock<markStep>(p + 1);
    const BlockOf<markStep> brackets = sameBytes(here, ']');
    return {byteBits(lineEndFlags(here)), byteBits(allOf(brackets, sameBytes(next, ' '))),
            byteBits(allOf(brackets, sameBytes(next, '\r')))};
}

static inline Mark markOf(const MarkBits& bits, int64_t at, int bit) {
    const uint64_t one = uint64_t(1) << bit;
    const MarkKind kind = (bits.lineEnds & one) != 0        ? MarkKind::lineEnd
                          : (bits.bracketSpaces & one) != 0 ? MarkKind::bracketSpace
                                                            : MarkKind::bracketCr;
    return {at + bit, kind};
}

static inline Mark markAt(const uint8_t* data, int64_t at) {
    if (at < 0 || endsLine(data[at])) return {at, MarkKind::lineEnd};
    return {at, data[at + 1] == ' ' ? MarkKind::bracketSpace : MarkKind::bracketCr};
}

// The nearest mark before hi, or at or after lo, within [lo, hi). It mostly lies within one
// step, which is looked at here, inline in the judging; the loops look further.
static inline Mark lastMarkIn(const uint8_t* data, int64_t lo, int64_t hi) {
    const int64_t at = hi - markStep;
    const MarkBits bits = markBitsAt(data + at);
    const uint64_t any =
        (bits.lineEnds | bits.bracketSpaces | bits.bracketCrs) & ~bitsBelow(lo - at);
    if (any != 0) return markOf(bits, at, 63 - std::countl_zero(any));
    return markAt(data, lastIn<marksAt, markStep>(data, lo, at));
}

static inline Mark firstMarkIn(const uint8_t* data, int64_t lo, int64_t hi) {
    const MarkBits bits = markBitsAt(data + lo);
    const uint64_t any =
        (bits.lineEnds | bits.bracketSpaces | bits.bracketCrs) & bitsBelow(hi - lo);
    if (any != 0) return markOf(bits, lo, std::countr_zero(any));
    return markAt(data, firstIn<marksAt, markStep>(data, lo + markStep, hi));
}

static int64_t countCrs(const uint8_t* data, int64_t lo, int64_t hi) {
    int64_t count = 0;
    for (int64_t at = lo; at < hi; at += 64) {
        // Most blocks hold no CR, and a count of bits costs a dozen instructions without POPCNT.
        const uint64_t crs = crsAt(data + at) & bitsBelow(hi - at);
        if (crs != 0) count += std::popcount(crs);
    }
    return count;
}

int64_t firstLineEndIn(const uint8_t* data, int64_t from, int64_t to) {
    return firstIn<lineEndsAt>(data, from, to);
}

void feedHead(LineHead& head, const uint8_t* bytes, int64_t count) {
    for (int64_t at = 0; at < count;) {
        if (head.start >= 0) {  // past the first "] ": the ten units of the word's place
            if (!head.wordMatches || head.wordUnits == statsWordBytes) return;
            if (bytes[at] != '\r')
                head.wordMatches = bytes[at] == uint8_t(statsWord[head.wordUnits++]);
            ++at;
        } else if (bytes[at] == '\r') {
            ++at;
        } else if (head.units < headFirstUnits || head.afterBracket) {
            const uint8_t unit = bytes[at++];
            if (head.units < headFirstUnits) head.firstUnits[head.units] = unit;
            ++head.units;
            if (head.afterBracket && unit == ' ') head.start = head.units;
            head.afterBracket = unit == ']';
        } else {
            // Only the next ']' can change what the line is, so the units up to it are counted.
            const int64_t bracket = firstIn<bracketsAt>(bytes, at, count);
            const int64_t stop = bracket < 0 ? count : bracket + 1;
            head.units += (stop - at) - countCrs(bytes, at, stop);
            head.afterBracket = bracket >= 0;
            at = stop;
        }
    }
}

bool headIsStats(const LineHead& head, int64_t& start) {
    if (head.start >= 0) {
        start = head.start;
        return head.wordMatches && head.wordUnits == statsWordBytes;
    }
    start = 1;
    return head.units >= headFirstUnits &&
           std::memcmp(head.firstUnits + 1, statsWord, size_t(statsWordBytes)) == 0;
}

// Decides the line that begins at begin, whose line end lies before to, by the rule.
static bool decideLine(const uint8_t* data, int64_t begin, int64_t to, StatsLineAt& line) {
    const int64_t end = firstIn<lineEndsAt>(data, begin, to);
    LineHead head;
    feedHead(head, data + begin, end - begin);
    line = {begin, end, 0};
    return headIsStats(head, line.start);
}

// Whether the word begins at at, CRs dropped, before end (a line end lies before end).
static bool wordAt(const uint8_t* at, const uint8_t* end) {
    if (std::memcmp(at, statsWord, size_t(statsWordBytes)) == 0) return true;
    if (std::memchr(at, '\r', size_t(statsWordBytes)) == nullptr) return false;
    int64_t matched = 0;
    for (; at < end && matched < statsWordBytes; ++at) {
        if (*at == '\r') continue;
        if (*at != uint8_t(statsWord[matched])) return false;
        ++matched;
    }
    return matched == statsWordBytes;
}

// The byte at at, where a line begins at from: bytes before from read as a line end.
static uint8_t byteAt(const uint8_t* data, int64_t from, int64_t at) {
    return at >= from ? data[at] : '\n';
}

// Whether the two bytes before the hit let it be a stats line's word: "] ", a line end and a
// unit, or a CR among them. Most hits fail this, so it stays inline in the search loops, and
// only the others are judged.
static inline bool mayBeWord(const uint8_t* data, int64_t from, int64_t hit) {
    const uint8_t before = byteAt(data, from, hit - 1), twoBefore = byteAt(data, from, hit - 2);
    return before == '\r' || twoBefore == '\r' || (twoBefore == ']' && before == ' ') ||
           (endsLine(twoBefore) && !endsLine(before));
}

// Whether a hit that mayBeWord let through begins its line's word right at the line's start;
// line then receives the line. Lines begin at from, and a line end lies before to. Where the hit
// is not the word, line.begin is its line's first byte when the whole line was decided, else the
// hit itself.
//
// The shortcut, where no CR stands right before the hit: a hit after a "] " is the word when the
// nearest mark before that "] " is a line end (no "] " came earlier in the line); a hit at unit 1
// when the nearest mark after the word is a line end (no "] " comes later). This is what the head
// would say. Where a CR stands right before the hit, or the nearest mark is a ']' before a CR,
// the line is decided by the rule from its first byte.
TALLYMOOR_ALWAYS_INLINE static bool judgeHit(const uint8_t* data, int64_t from, int64_t hit,
                                             int64_t to, StatsLineAt& line) {
    line.begin = hit;
    const uint8_t before = byteAt(data, from, hit - 1), twoBefore = byteAt(data, from, hit - 2);
    const bool nearCr = before == '\r' || twoBefore == '\r';
    const bool afterBracket = twoBefore == ']' && before == ' ';
    if (!wordAt(data + hit, data + to)) return false;
    if (!nearCr) {
        const Mark mark = afterBracket ? lastMarkIn(data, from, hit - 2)
                                       : firstMarkIn(data, hit + statsWordBytes, to);
        if (mark.kind == MarkKind::bracketSpace) return false;  // that "] " rules the line
        if (mark.kind == MarkKind::lineEnd && afterBracket) {
            line.begin = mark.at < 0 ? from : mark.at + 1;
            line.start = (hit - line.begin) - countCrs(data, line.begin, hit);
            line.end = firstIn<lineEndsAt>(data, hit, to);
            return true;
        }
        if (mark.kind == MarkKind::lineEnd) {
            line = {hit - 1, mark.at, 1};
            return true;
        }
    }
    const int64_t lineEndBefore = lastIn<lineEndsAt>(data, from, hit);
    return decideLine(data, lineEndBefore < 0 ? from : lineEndBefore + 1, to, line);
}

bool lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to, StatsLineAt& line) {
    // The hits of each block are taken from the top down, so the first stats line found is the
    // last; the hits at and above undecided lie in lines already decided.
    int64_t undecided = to;
    for (int64_t block = (to - 1) / 64 * 64; to > from && block + 64 > from; block -= 64) {
        uint64_t hits = hitsAt(data + block) & ~bitsBelow(from - block);
        while (hits != 0) {
            const int bit = 63 - std::countl_zero(hits);
            hits ^= uint64_t(1) << bit;
            if (block + bit >= undecided || !mayBeWord(data, from, block + bit)) continue;
            if (judgeHit(data, from, block + bit, to, line)) return true;
            undecided = line.begin;
        }
    }
    return false;
}

// Calls found for each stats line among the whole lines of data [from, to), in order; a line
// starts at from, and data[to - 1] ends one.
template <class Found>
static void eachStatsLineIn(const uint8_t* data, int64_t from, int64_t to, Found found) {
    int64_t decided = from;  // the hits below this lie in lines already decided
    int64_t looked = 0;      // the blocks below this lie in a stretch found to hold an 'A'
    bool hitBefore = false;  // the block looked at before held a hit
    for (int64_t block = from / 64 * 64; block < to; block += 64) {
        // A stretch of four blocks is first looked at for an 'A' alone, and one without any, as a
        // run of zeros is, is passed over at that cost; hitsAt has no such branch of its own.
        // After a block with a hit, more are likely near, as in a log whose every line holds the
        // word, so the next stretch is not looked at.
        if (block >= looked && !hitBefore && to - block >= stretchBytes) {
            if (!asIn(data + block)) {
                block += stretchBytes - 64;
                continue;
            }
            looked = block + stretchBytes;
        }
        uint64_t hits = hitsAt(data + block) & ~bitsBelow(from - block) & bitsBelow(to - block);
        hitBefore = hits != 0;
        while (hits != 0) {
            const int64_t hit = block + std::countr_zero(hits);
            hits &= hits - 1;
            if (hit < decided || !mayBeWord(data, from, hit)) continue;
            StatsLineAt line;
            if (judgeHit(data, from, hit, to, line)) {
                found(line);
                decided = line.end + 1;
            } else if (line.begin != hit) {  // its line was decided whole: skip its other hits
                decided = firstIn<lineEndsAt>(data, hit, to) + 1;
            }
        }
    }
}

void scanPiece(ForwardScan& scan, const uint8_t* piece, int64_t count, bool last,
               const StatsLineFound& found) {
    const int64_t offset = scan.scanned;
    scan.scanned += count;
    // The open line, from an earlier piece or from this one's start, ends at the first line end.
    const auto reportOpen = [&](int64_t end) {
        int64_t start = 0;
        if (!headIsStats(scan.open, start)) return;
        const uint8_t* bytes =
            scan.openBegin >= offset ? piece + (scan.openBegin - offset) : nullptr;
        found({scan.openBegin, end, start}, bytes);
    };
    const int64_t firstEnd = firstIn<lineEndsAt>(piece, 0, count);
    if (firstEnd < 0) {
        feedHead(scan.open, piece, count);
        if (last) reportOpen(offset + count);
        return;
    }
    feedHead(scan.open, piece, firstEnd);
    reportOpen(offset + firstEnd);
    const int64_t lastEnd = lastIn<lineEndsAt>(piece, firstEnd, count);
    eachStatsLineIn(piece, firstEnd + 1, lastEnd + 1, [&](const StatsLineAt& line) {
        found({offset + line.begin, offset + line.end, line.start}, piece + line.begin);
    });
    scan.open = LineHead();
    scan.openBegin = offset + lastEnd + 1;
    feedHead(scan.open, piece + lastEnd + 1, count - lastEnd - 1);
    if (last) reportOpen(offset + count);
}

int64_t unitsOf(const uint8_t* bytes, int64_t count, char16_t* units) {
    char16_t* unit = units;
    // memchr passes the runs between CRs at memory speed; the copy of each is a plain widening.
    for (const uint8_t* const end = bytes + count; bytes < end;) {
        const void* const cr = std::memchr(bytes, '\r', size_t(end - bytes));
        const uint8_t* const stop = cr != nullptr ? static_cast<const uint8_t*>(cr) : end;
        for (; bytes < stop; ++bytes)
            *unit++ = char16_t(*bytes);
        bytes = stop + (cr != nullptr);
    }
    return unit - units;
}

void appendUnits(Text& text, const uint8_t* bytes, int64_t count) {
    const size_t at = text.size();
    text.resize(at + size_t(count));
    text.resize(at + size_t(unitsOf(bytes, count, text.data() + at)));
}

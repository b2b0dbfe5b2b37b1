// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The result is that of reading the file forwards line by line; one thread, reads through os.h.
// How: the log's tail is read in one piece and its whole lines are searched from the last up;
// when none is a stats line, the log is read from its start into the same buffer and each
// read's whole lines are searched the same way, carrying only the head of the line left open at
// a read's end. The line found is kept from the buffer, or read again and judged again.
// Why each byte is looked at a few times at most: a line is decided by its head, the units up to
// its first "] " and the ten after it. The search looks at 64-byte blocks for hits, an 'A' before
// a 'd' or a CR, as the word of every stats line begins. The two bytes before a hit rule most
// out; the nearest "] " or line end beside it decides the rest. Only where CRs blur those is
// the line decided from its head, once.
#include "chat_log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "os.h"
#include "text.h"

// SSE2 is the x86-64 baseline; elsewhere, and in the tests' plain build, the same blocks are
// searched 8 bytes at a time.
#if !defined(TALLYMOOR_PLAIN_SEARCH) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define SEARCH_SSE2 1
#endif
#ifdef _MSC_VER
#include <intrin.h>
#endif

static const Text logFolderTail =
    u"\\appdata\\roaming\\portalarium\\SHROUD OF THE AVATAR\\chatlogs";
static const char statsWord[] = "Adventurer";
constexpr int64_t statsWordBytes = 10;
constexpr int64_t headUnits = 11;  // units 0 to 10: enough to decide a line without "] "
// 128 KiB forward reads stay in the processor's cache while they are searched: a page-cached
// 256 MiB log of NUL bytes took 1.44 times the floor read in 128 KiB reads, 1.62 in 512 KiB and
// 1.95 in 32 KiB reads. The tail is one read: a stats line at the end of a 1 GiB log costs
// 0.3 ms in all. The buffer is aligned to 4 KiB, and so are all reads but the keeping's.
constexpr int64_t readBytes = chatLogReadBytes;
constexpr int64_t tailBytes = chatLogTailBytes;
// Room on each side of the buffer: the searches load whole 64-byte blocks past their range.
constexpr int64_t roomBytes = 4096;
// A line that changes between its reading and its keeping gets one more reading; after that the
// reload keeps what it had, so a writer that keeps rewriting it can't hold the board up.
constexpr int readingsMax = 2;

// The buffer every read lands in, kept across reloads (reload runs on the board's one thread).
alignas(4096) static uint8_t storage[roomBytes + tailBytes + roomBytes];
static uint8_t* const buffer = storage + roomBytes;

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

static int lowestBit(uint64_t bits) {  // bits != 0
#ifdef _MSC_VER
    unsigned long at = 0;
    _BitScanForward64(&at, bits);
    return int(at);
#else
    return __builtin_ctzll(bits);
#endif
}

static int highestBit(uint64_t bits) {  // bits != 0
#ifdef _MSC_VER
    unsigned long at = 0;
    _BitScanReverse64(&at, bits);
    return int(at);
#else
    return 63 - __builtin_clzll(bits);
#endif
}

static int64_t bitCount(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return int64_t((bits * 0x0101010101010101u) >> 56);
}

// Masks of a 64-byte block, one bit per byte (bit i for p[i]): line ends; CRs; hits, an 'A'
// before a 'd' or a CR; and of markStep bytes: marks, a line end or a ']' before a space or a CR
// (a "] " may hide behind CRs). They read one byte past the block.
#ifdef SEARCH_SSE2
static __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

static __m128i same16(__m128i bytes, char byte) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
}

static uint64_t bitsAt(__m128i flags, int at) {
    return uint64_t(uint32_t(_mm_movemask_epi8(flags))) << at;
}

static __m128i lineEnds16(const uint8_t* p) {
    const __m128i here = load16(p);
    return _mm_or_si128(same16(here, '\n'), same16(here, 0));
}

// Like hitsAt below, these build no mask for a block without a mark: a reload of a 2 GiB line
// took 2.1 times the floor read so, 2.3 times building both masks, while it counted its CRs.
static uint64_t lineEndsAt(const uint8_t* p) {
    const __m128i e0 = lineEnds16(p), e1 = lineEnds16(p + 16);
    const __m128i e2 = lineEnds16(p + 32), e3 = lineEnds16(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) == 0) return 0;
    return bitsAt(e0, 0) | bitsAt(e1, 16) | bitsAt(e2, 32) | bitsAt(e3, 48);
}

static uint64_t crsAt(const uint8_t* p) {
    const __m128i c0 = same16(load16(p), '\r'), c1 = same16(load16(p + 16), '\r');
    const __m128i c2 = same16(load16(p + 32), '\r'), c3 = same16(load16(p + 48), '\r');
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) == 0) return 0;
    return bitsAt(c0, 0) | bitsAt(c1, 16) | bitsAt(c2, 32) | bitsAt(c3, 48);
}

static __m128i hits16(const uint8_t* p) {
    const __m128i next = load16(p + 1);
    return _mm_and_si128(same16(load16(p), 'A'),
                         _mm_or_si128(same16(next, 'd'), same16(next, '\r')));
}

// Most blocks hold no 'A', and most others no hit: for those the mask is not built. Page-cached
// 256 MiB logs took 1.5 times the floor read (NUL bytes) and 1.9 (chat) so, 1.9 and 2.1 building
// every mask.
static uint64_t hitsAt(const uint8_t* p) {
    const __m128i a0 = same16(load16(p), 'A'), a1 = same16(load16(p + 16), 'A');
    const __m128i a2 = same16(load16(p + 32), 'A'), a3 = same16(load16(p + 48), 'A');
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3))) == 0) return 0;
    const __m128i h0 = hits16(p), h1 = hits16(p + 16), h2 = hits16(p + 32), h3 = hits16(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) == 0) return 0;
    return bitsAt(h0, 0) | bitsAt(h1, 16) | bitsAt(h2, 32) | bitsAt(h3, 48);
}

// The nearest mark mostly lies within a few bytes: marks are looked for a step at a time (with
// the first 'A' test of hitsAt, 256 MiB of lines with the word after a later "] " went from 5.0
// to 4.4 times the floor read).
constexpr int64_t markStep = 16;

static uint64_t marksAt(const uint8_t* p) {
    const __m128i here = load16(p), next = load16(p + 1);
    const __m128i bracket =
        _mm_and_si128(same16(here, ']'), _mm_or_si128(same16(next, ' '), same16(next, '\r')));
    return bitsAt(_mm_or_si128(_mm_or_si128(same16(here, '\n'), same16(here, 0)), bracket), 0);
}
#else
constexpr uint64_t lowSeven = 0x7f7f7f7f7f7f7f7fu;

static uint64_t word8(const uint8_t* p) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = word << 8 | p[i];
    return word;
}

// The high bit of each byte of word that equals byte, and no other bit.
static uint64_t same8(uint64_t word, uint8_t byte) {
    const uint64_t x = word ^ (0x0101010101010101u * byte);
    return ~(((x & lowSeven) + lowSeven) | x | lowSeven);
}

// The eight high bits of flags as bits 0 to 7 (each product term lands on a bit of its own).
static uint64_t packed8(uint64_t flags) {
    return ((flags >> 7) * 0x0102040810204080u) >> 56;
}

// Set high bits where word may hold the byte: never clear where it does.
static uint64_t mayHold8(uint64_t word, uint8_t byte) {
    const uint64_t x = word ^ (0x0101010101010101u * byte);
    return (x - 0x0101010101010101u) & ~x & ~lowSeven;
}

// As with SSE2, no mask is built for a block that can't hold what is looked for.
static uint64_t lineEndsAt(const uint8_t* p) {
    uint64_t any = 0;
    for (int i = 0; i < 64; i += 8)
        any |= mayHold8(word8(p + i), '\n') | mayHold8(word8(p + i), 0);
    if (any == 0) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 64; i += 8) {
        const uint64_t here = word8(p + i);
        bits |= packed8(same8(here, '\n') | same8(here, 0)) << i;
    }
    return bits;
}

static uint64_t crsAt(const uint8_t* p) {
    uint64_t any = 0;
    for (int i = 0; i < 64; i += 8)
        any |= mayHold8(word8(p + i), '\r');
    if (any == 0) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 64; i += 8)
        bits |= packed8(same8(word8(p + i), '\r')) << i;
    return bits;
}

static uint64_t hits8(const uint8_t* p) {
    const uint64_t next = word8(p + 1);
    return same8(word8(p), 'A') & (same8(next, 'd') | same8(next, '\r'));
}

static uint64_t hitsAt(const uint8_t* p) {
    uint64_t anyA = 0;
    for (int i = 0; i < 64; i += 8)
        anyA |= mayHold8(word8(p + i), 'A');
    if (anyA == 0) return 0;
    uint64_t flags[8], any = 0;
    for (int i = 0; i < 8; ++i)
        any |= flags[i] = hits8(p + 8 * i);
    if (any == 0) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= packed8(flags[i]) << (8 * i);
    return bits;
}

constexpr int64_t markStep = 8;

static uint64_t marksAt(const uint8_t* p) {
    const uint64_t here = word8(p), next = word8(p + 1);
    const uint64_t bracket = same8(here, ']') & (same8(next, ' ') | same8(next, '\r'));
    return packed8(same8(here, '\n') | same8(here, 0) | bracket);
}
#endif

// The searches below load whole blocks beyond their range, which the buffer's room allows.

// The lowest line end in data [lo, hi), or -1.
static int64_t firstLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = lo; at < hi; at += 64) {
        uint64_t ends = lineEndsAt(data + at);
        if (hi - at < 64) ends &= (uint64_t(1) << (hi - at)) - 1;
        if (ends != 0) return at + lowestBit(ends);
    }
    return -1;
}

// The highest line end in data [lo, hi), or -1.
static int64_t lastLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t base = hi - 64; base + 64 > lo; base -= 64) {
        uint64_t ends = lineEndsAt(data + base);
        if (base < lo) ends &= ~uint64_t(0) << (lo - base);
        if (ends != 0) return base + highestBit(ends);
    }
    return -1;
}

// The highest mark in data [lo, hi]; data[lo] ends a line, so there is one.
static int64_t markBelow(const uint8_t* data, int64_t hi, int64_t lo) {
    for (int64_t base = hi - (markStep - 1);; base -= markStep) {
        uint64_t marks = marksAt(data + base);
        if (base < lo) marks &= ~uint64_t(0) << (lo - base);
        if (marks != 0) return base + highestBit(marks);
    }
}

// The lowest mark in data [lo, hi); data[hi - 1] ends a line, so there is one.
static int64_t markAbove(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = lo;; at += markStep) {
        uint64_t marks = marksAt(data + at);
        if (hi - at < markStep) marks &= (uint64_t(1) << (hi - at)) - 1;
        if (marks != 0) return at + lowestBit(marks);
    }
}

// The CRs in [at, end).
static int64_t countCr(const uint8_t* at, const uint8_t* end) {
    int64_t count = 0;
    for (; at < end; at += 64) {
        uint64_t crs = crsAt(at);
        if (end - at < 64) crs &= (uint64_t(1) << (end - at)) - 1;
        if (crs != 0) count += bitCount(crs);
    }
    return count;
}

// What decides a line, built from its bytes as they come; CRs are dropped as they come.
struct LineHead {
    int64_t units = 0;              // units so far, until the line is decided
    uint8_t first[headUnits] = {};  // units 0 to 10
    bool afterBracket = false;      // the last unit is a ']' and no "] " came before it
    bool paired = false;            // a "] " has been seen
    int64_t start = 0;              // units up to the first "] ", its space included
    int64_t wordUnits = 0;          // units after it compared with the word so far
    bool wordMatches = true;        // those read the word
};

// Adds the bytes [at, end), which hold no line end, to head. Once the ten units after the first
// "] " are in, the line is decided and nothing more is looked at.
static void feedHead(LineHead& head, const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        if (head.paired) {
            if (!head.wordMatches || head.wordUnits == statsWordBytes) return;
            if (*at != '\r') {
                head.wordMatches = *at == uint8_t(statsWord[head.wordUnits]);
                ++head.wordUnits;
                ++head.units;
            }
            ++at;
            continue;
        }
        if (*at == '\r') {
            ++at;
            continue;
        }
        if (head.units < headUnits || head.afterBracket) {
            const uint8_t unit = *at++;
            if (head.afterBracket && unit == ' ') {
                head.paired = true;
                head.start = head.units + 1;
            }
            if (head.units < headUnits) head.first[head.units] = unit;
            ++head.units;
            head.afterBracket = unit == ']';
            continue;
        }
        // Past unit 10 with no "] " yet: only the next ']' can change the line's fate.
        const void* const bracket = std::memchr(at, ']', size_t(end - at));
        const uint8_t* const stop = bracket ? static_cast<const uint8_t*>(bracket) : end;
        head.units += (stop - at) - countCr(at, stop);
        at = stop;
        if (at < end) {
            ++head.units;
            head.afterBracket = true;
            ++at;
        }
    }
}

// Whether the whole line head was built from is a stats line, and where its values start.
static bool headIsStats(const LineHead& head, int64_t& start) {
    if (head.paired) {
        start = head.start;
        return head.wordMatches && head.wordUnits == statsWordBytes;
    }
    start = 1;
    return head.units >= headUnits &&
           std::memcmp(head.first + 1, statsWord, size_t(statsWordBytes)) == 0;
}

// A stats line in the buffer: its bytes [begin, end) and where its values start.
struct LineAt {
    int64_t begin = -1;
    int64_t end = 0;
    int64_t start = 0;
};

// Whether the word begins at at, CRs dropped; a line end lies before end.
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

enum class Verdict { no, stats, lineIsNot };

// Decides the line that holds byte at of data [from, to) from its head.
static Verdict judgeLine(const uint8_t* data, int64_t at, int64_t from, int64_t to, LineAt& line) {
    line.begin = lastLineEnd(data, from - 1, at) + 1;
    line.end = firstLineEnd(data, at, to);
    LineHead head;
    feedHead(head, data + line.begin, data + line.end);
    return headIsStats(head, line.start) ? Verdict::stats : Verdict::lineIsNot;
}

// Judges the hit at w among the whole lines of data [from, to). The word counts just past its
// line's first "] ", or at unit 1 of a line without "] ": a "] " right before it is the first
// when the nearest mark below is a line end, and unit 1 counts when the nearest mark above is.
static Verdict judgeHit(const uint8_t* data, int64_t w, int64_t from, int64_t to, LineAt& line) {
    const uint8_t before = data[w - 1], twoBefore = data[w - 2];
    if (endsLine(before)) return Verdict::no;  // the word is its line's unit 0
    const bool blurred = before == '\r' || twoBefore == '\r';
    // The two bytes first: a reload of 256 MiB of lines with the word split by a CR mid-line
    // took 9 times the floor read looking at the word first, 3.4 times so.
    if (!blurred && !endsLine(twoBefore) && (before != ' ' || twoBefore != ']')) return Verdict::no;
    if (!wordAt(data + w, data + to)) return Verdict::no;
    if (blurred) return judgeLine(data, w, from, to, line);
    if (endsLine(twoBefore)) {
        const int64_t mark = markAbove(data, w + statsWordBytes, to);
        if (endsLine(data[mark])) {
            line = {w - 1, mark, 1};
            return Verdict::stats;
        }
        return data[mark + 1] == ' ' ? Verdict::no : judgeLine(data, w, from, to, line);
    }
    const int64_t mark = markBelow(data, w - 3, from - 1);
    if (!endsLine(data[mark]))
        return data[mark + 1] == ' ' ? Verdict::no : judgeLine(data, w, from, to, line);
    const int64_t begin = mark + 1;
    line = {begin, firstLineEnd(data, w, to), (w - begin) - countCr(data + begin, data + w)};
    return Verdict::stats;
}

// The last stats line among the whole lines of data [from, to): data[from - 1] and data[to - 1]
// end lines. Hits are taken from the top down, so the first stats line found is the last.
static bool lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to, LineAt& line) {
    int64_t judgedFrom = to;  // hits from here up lie in lines already decided
    for (int64_t base = (to - 1) / 64 * 64; to > from && base + 64 > from; base -= 64) {
        uint64_t hits = hitsAt(data + base);
        if (hits == 0) continue;
        if (base < from) hits &= ~uint64_t(0) << (from - base);
        while (hits != 0) {
            const int bit = highestBit(hits);
            hits ^= uint64_t(1) << bit;
            const int64_t w = base + bit;
            if (w >= judgedFrom) continue;
            const Verdict verdict = judgeHit(data, w, from, to, line);
            if (verdict == Verdict::stats) return true;
            if (verdict == Verdict::lineIsNot) judgedFrom = line.begin;
        }
    }
    return false;
}

// The last stats line of the log: its bytes [begin, end) and where its values start.
struct FoundLine {
    int64_t begin = -1;  // -1: none
    int64_t end = 0;
    int64_t start = 0;
    const uint8_t* bytes = nullptr;  // its bytes in the buffer, or null when read again
};

static FoundLine foundIn(const LineAt& line, int64_t offset, bool inBuffer) {
    return {offset + line.begin, offset + line.end, line.start,
            inBuffer ? buffer + line.begin : nullptr};
}

// Reads the log's bytes [0, limit) forwards, readBytes at a time, for its last stats line; a
// read that comes up short ends the log there.
static void searchForwards(const OsFile& file, int64_t limit, FoundLine& found) {
    LineHead open;  // the line left open at the read's start
    int64_t openBegin = 0;
    for (int64_t at = 0; at < limit; at += readBytes) {
        const int64_t wanted = std::min(readBytes, limit - at);
        int64_t count = std::max<int64_t>(0, readFileAt(file, at, buffer, wanted));
        const bool last = count < wanted || at + wanted == limit;
        if (last) buffer[count++] = '\n';  // the log's end ends its last line
        const int64_t first = firstLineEnd(buffer, 0, count);
        if (first < 0) {
            feedHead(open, buffer, buffer + count);
            continue;
        }
        feedHead(open, buffer, buffer + first);
        if (int64_t start = 0; headIsStats(open, start))
            found = {openBegin, at + first, start, nullptr};
        const int64_t lastEnd = lastLineEnd(buffer, first, count);
        if (LineAt line; lastStatsLineIn(buffer, first + 1, lastEnd + 1, line))
            found = foundIn(line, at, false);
        if (last) return;
        open = LineHead();
        openBegin = at + lastEnd + 1;
        feedHead(open, buffer + lastEnd + 1, buffer + count);
    }
}

// Finds the log's last stats line: in the whole lines of its tail, else by reading it forwards
// up to the tail's first whole line. False when there is none.
static bool findLastStatsLine(const OsFile& file, FoundLine& found) {
    int64_t end = file.size;  // what the game appends meanwhile waits for the next reload
    const int64_t from =
        end > tailBytes ? (end - tailBytes + readBytes - 1) / readBytes * readBytes : 0;
    const int64_t got = end > from ? readFileAt(file, from, buffer, end - from) : 0;
    if (got <= 0 && end > from) {  // the log shrank below the tail: read it as if from its start
        searchForwards(file, from, found);
        return found.begin >= 0;
    }
    end = from + got;  // a short read: the log now ends there
    buffer[-1] = '\n';
    buffer[got] = '\n';  // the log's start and end end lines
    const int64_t first = from == 0 ? -1 : firstLineEnd(buffer, 0, got);
    if (from == 0 || first >= 0) {
        if (LineAt line; lastStatsLineIn(buffer, first + 1, got + 1, line)) {
            found = foundIn(line, from, true);
            return true;
        }
        if (from == 0) return false;
    }
    searchForwards(file, first < 0 ? end : from + first + 1, found);
    return found.begin >= 0;
}

// How many of the first count bytes read the units at units.
static size_t sameUnits(const uint8_t* bytes, size_t count, const char16_t* units) {
    size_t i = 0;
#ifdef SEARCH_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i here = load16(bytes + i);
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(_mm_unpacklo_epi8(here, zero), low),
                                           _mm_cmpeq_epi16(_mm_unpackhi_epi8(here, zero), high));
        if (_mm_movemask_epi8(same) != 0xffff) break;
    }
#endif
    while (i < count && units[i] == bytes[i])
        ++i;
    return i;
}

// Each of count bytes as a unit of the same value.
static void widen(const uint8_t* bytes, size_t count, char16_t* units) {
    size_t i = 0;
#ifdef SEARCH_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i here = load16(bytes + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(here, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i + 8), _mm_unpackhi_epi8(here, zero));
    }
#endif
    for (; i < count; ++i)
        units[i] = char16_t(bytes[i]);
}

// Takes count bytes of a line, CRs dropped: while kept reads the same from unit at on they are
// only compared; from the first difference on, fresh (reserved for units) holds the line.
static void takeUnits(const uint8_t* bytes, int64_t count, const Text& kept, size_t& at, bool& same,
                      Text& fresh, int64_t units) {
    const uint8_t* const end = bytes + count;
    while (bytes < end) {
        const void* const cr = std::memchr(bytes, '\r', size_t(end - bytes));
        const uint8_t* const stop = cr ? static_cast<const uint8_t*>(cr) : end;
        size_t left = size_t(stop - bytes);
        if (same) {
            const size_t equal = sameUnits(bytes, std::min(left, kept.size() - at), &kept[at]);
            at += equal;
            bytes += equal;
            left -= equal;
            if (left > 0) {
                same = false;
                fresh.reserve(size_t(units));
                fresh.assign(kept, 0, at);
            }
        }
        if (left > 0) {
            const size_t size = fresh.size();
            fresh.resize(size + left);
            widen(bytes, left, &fresh[size]);
        }
        bytes = stop + (cr != nullptr);
    }
}

enum class Kept { yes, no, changed };

// Makes the snapshot keep the line found, from the buffer, or read again in pieces and judged
// again on the way. The new text is built aside and moved in whole; an unchanged line is only
// compared. no: the line is too long for a text. changed: it is no longer that stats line.
static Kept keepLine(const OsFile& file, const FoundLine& found, StatSnapshot& snapshot) {
    const int64_t bytes = found.end - found.begin;     // as many units at most: CRs are dropped
    if (bytes > chatLogLineUnitsMax) return Kept::no;  // known before anything is reserved
    Text& kept = snapshot.keptLine;
    LineHead head;
    Text fresh;
    bool same = true;
    size_t at = 0;
    for (int64_t offset = found.begin; offset < found.end;) {
        const int64_t count = std::min(readBytes, found.end - offset);
        const uint8_t* piece = buffer;
        if (found.bytes != nullptr) {
            piece = found.bytes + (offset - found.begin);
        } else {
            if (readFileAt(file, offset, buffer, count) != count) return Kept::changed;
            if (firstLineEnd(buffer, 0, count) >= 0) return Kept::changed;
            feedHead(head, buffer, buffer + count);
        }
        takeUnits(piece, count, kept, at, same, fresh, bytes);
        offset += count;
    }
    int64_t start = 0;
    if (found.bytes == nullptr && (!headIsStats(head, start) || start != found.start))
        return Kept::changed;
    if (!same) {
        kept = std::move(fresh);
    } else if (at < kept.size()) {
        // The new line is the start of the kept one: a far shorter one lets the old room go.
        if (kept.capacity() / 2 > at) {
            Text(kept, 0, at).swap(kept);
        } else {
            kept.resize(at);
        }
    }
    snapshot.keptStart = int32_t(found.start);
    return Kept::yes;
}

// logName takes the last entry before the listing's first empty name, "." and ".." aside.
// Upper-casing changes neither a name's length nor "." or "..", so only that entry needs it.
static void takeLogName(StatSnapshot& snapshot, const std::vector<Text>& names) {
    const Text* chosen = nullptr;
    for (const Text& name : names) {
        if (name.empty()) break;  // the listing is exhausted
        if (compareText(name, u".") == 0 || compareText(name, u"..") == 0) continue;
        chosen = &name;  // folders and hidden entries count too
    }
    if (chosen != nullptr) snapshot.logName = upperCase(*chosen);
}

void reload(StatSnapshot& snapshot, const Text& profileFolder) {
    OsFile file;
    try {
        const Text folder = concat(profileFolder, logFolderTail);
        std::vector<Text> names;
        listFolder(folder, names);  // a missing folder lists nothing: logName stays as it was
        takeLogName(snapshot, names);
        if (!openFile(concat(concat(folder, u"\\"), snapshot.logName), file))
            return;  // no such file, or not a file: keep the line we have
        for (int reading = 0; reading < readingsMax; ++reading) {
            FoundLine found;
            if (!findLastStatsLine(file, found)) break;  // no stats line: keep the one we have
            if (keepLine(file, found, snapshot) != Kept::changed) break;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the listing or the line: keep what we have, as for a line we can't use.
    }
    closeFile(file);
}

// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The result is exactly that of reading the file forwards line by line; reads only, through os.h.
// How the log is read: first its last MiB from the end down, in windows that start at 4 KiB and
// double up to 128 KiB, so a stats line near the end costs one small read; when none holds a
// stats line, the rest of the log from its start up, in 128 KiB reads (the OS reads ahead of
// those, and they stay in the processor's cache while they are searched), cut into up to eight
// spans of at least 1 MiB that threads of their own search side by side. Each byte is read from
// the file once per reload, into aligned buffers kept across reloads; only the kept line is read
// again when it does not lie whole in one read (it is compared in place when unchanged).
// Why each byte is looked at a few times whatever the log holds: a line is decided by its head
// alone (its first units, its first "] " and the ten units after it, CRs dropped). Lines that
// lie whole in a read are searched from the top down by 64-byte blocks for hits: an 'A' before
// a 'd' or a CR, which every stats line holds where its word begins. A hit is judged by the bytes
// just before it (most are ruled out there, by two bytes), then, for the word just past a "] "
// or at unit 1, by the one stretch up to the nearest line end or "] " on the side that decides
// it, which no other hit of the same line needs; only a CR among those bytes makes the whole
// line be decided from its start, once for all its hits. A line cut by a read's or a span's edge
// carries a summary of a few bytes (its ForwardHead, joined with the next part's), never its bytes.
#include "chat_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "os.h"
#include "text.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TALLYMOOR_X86_SEARCH 1
#endif

static const Text logFolderTail =
    u"\\appdata\\roaming\\portalarium\\SHROUD OF THE AVATAR\\chatlogs";
static const char statsWord[] = "Adventurer";
constexpr int64_t statsWordBytes = 10;
constexpr int64_t headUnits = 11;  // units 0 to 10: enough to decide a line without "] "
// Reads from the end start small and double; then reads go forwards at chunkBytes. 128 KiB
// reads of a page-cached 256 MiB log took 24 ms against 28 ms for 1 MiB reads, which no longer
// fit the processor's 512 KiB cache while they are searched. Offsets and the buffer are
// aligned to 4 KiB (unaligned 1 MiB reads measured slower).
constexpr int64_t firstWindowBytes = 4 * 1024;
constexpr int64_t chunkBytes = 128 * 1024;
constexpr int64_t tailBytes = 1024 * 1024;  // searched from the end before the forward pass
constexpr int64_t readAlignBytes = 4 * 1024;
constexpr int64_t slackBytes = 128;  // room on each side of a read for whole-word loads
// The bytes of a line cut by a window's top are kept up to this many, so that a stats line there
// need not be read again.
constexpr int64_t keptRestBytes = 64 * 1024;
constexpr int64_t maxLineUnits = INT32_MAX;  // a text's length is a 32-bit count
// What lies below the last MiB is searched in spans of at least this many bytes side by side, up
// to maxSpans at once: searching a read can cost more than reading it (a page-cached 256 MiB log
// of lines with the word just past a later "] ": 25 ms reading, 70 ms searching).
constexpr int64_t minSpanBytes = 1024 * 1024;
constexpr int64_t maxSpans = 8;

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

static int64_t unitsIn(const uint8_t* begin, const uint8_t* end) {
    if (end == begin || std::memchr(begin, '\r', size_t(end - begin)) == nullptr)
        return end - begin;
    return (end - begin) - std::count(begin, end, uint8_t('\r'));
}

// Whether the units of [at, end) that follow, CRs dropped, begin with the word.
static bool wordFollows(const uint8_t* at, const uint8_t* end) {
    int64_t matched = 0;
    for (; at < end && matched < statsWordBytes; ++at) {
        if (*at == '\r') continue;
        if (*at != uint8_t(statsWord[matched])) return false;
        ++matched;
    }
    return matched == statsWordBytes;
}

#ifdef TALLYMOOR_X86_SEARCH
// Asked once, on first use (the processor model is known only once start-up has run).
static bool hasAvx2() {
#ifdef TALLYMOOR_NO_AVX2  // the tests' build of the search that processors without AVX2 take
    return false;
#else
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#endif
}

__attribute__((target("avx2"))) static inline __m256i bracketOrCr32(const uint8_t* at) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(']')),
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')));
}

__attribute__((target("avx2"))) static const uint8_t* nextBracketOrCrAvx2(const uint8_t* at,
                                                                          const uint8_t* end) {
    for (; end - at >= 64; at += 64) {
        const __m256i low = bracketOrCr32(at), high = bracketOrCr32(at + 32);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) break;
    }
    for (; at < end; at += 32) {
        uint32_t found = uint32_t(_mm256_movemask_epi8(bracketOrCr32(at)));
        if (end - at < 32) found &= (uint32_t(1) << (end - at)) - 1;
        if (found != 0) return at + __builtin_ctz(found);
    }
    return end;
}
#endif

// The first ']' or CR in [at, end), or end; may load whole 32-byte words past end.
static const uint8_t* nextBracketOrCr(const uint8_t* at, const uint8_t* end) {
#ifdef TALLYMOOR_X86_SEARCH
    if (hasAvx2()) return nextBracketOrCrAvx2(at, end);
#endif
    for (; at < end; ++at)
        if (*at == ']' || *at == '\r') return at;
    return end;
}

// What decides a line, kept for its part from its start up to some byte, built forwards.
struct ForwardHead {
    uint8_t units[headUnits] = {};  // the first units, CRs dropped
    int64_t firstCount = 0;         // how many of them there are
    int64_t unitCount = 0;          // units so far (counted until a "] " is seen)
    bool lastIsBracket = false;     // the last unit is a ']' and no "] " came before it
    bool hasPair = false;           // a "] " has been seen
    int64_t pairStart = 0;          // units up to the first "] ", its space included
    int64_t wordUnits = 0;          // units after it seen so far, up to ten
    bool wordMatches = true;        // those read the word so far
};

// Adds the bytes [at, end), which hold no line end, to head. Once the ten units after the first
// "] " are in, nothing more can change the line's fate and the bytes are not looked at.
static void appendHead(ForwardHead& head, const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        if (head.hasPair) {
            for (; at < end && head.wordUnits < statsWordBytes; ++at) {
                if (*at == '\r') continue;
                if (head.firstCount < headUnits) head.units[head.firstCount++] = *at;
                head.wordMatches = head.wordMatches && *at == uint8_t(statsWord[head.wordUnits]);
                ++head.wordUnits;
            }
            return;
        }
        if (head.unitCount < headUnits || head.lastIsBracket) {
            const uint8_t unit = *at++;
            if (unit == '\r') continue;
            if (head.lastIsBracket && unit == ' ') {
                head.hasPair = true;
                head.pairStart = head.unitCount + 1;
            }
            if (head.firstCount < headUnits) head.units[head.firstCount++] = unit;
            ++head.unitCount;
            head.lastIsBracket = unit == ']';
            continue;
        }
        // Past the head's units, only a ']' can matter: count the units up to the next one.
        const uint8_t* const stop = nextBracketOrCr(at, end);
        head.unitCount += stop - at;
        at = stop;
        if (at < end && *at == ']') {
            ++head.unitCount;
            head.lastIsBracket = true;
        }
        at += at < end;  // a CR is no unit
    }
}

// Whether the whole line head was built from is a stats line, and where its values start.
static bool headIsStats(const ForwardHead& head, int64_t& start) {
    if (head.hasPair) {
        start = head.pairStart;
        return head.wordUnits == statsWordBytes && head.wordMatches;
    }
    start = 1;
    return head.firstCount == headUnits &&
           std::memcmp(head.units + 1, statsWord, size_t(statsWordBytes)) == 0;
}

// Makes head that of its bytes followed by those part was built from (as if appendHead had
// taken them), for a line that crosses from one read or span of the log into the next.
static void joinHeads(ForwardHead& head, const ForwardHead& part) {
    int64_t taken = 0;  // the part's first units already used
    const auto wordUnit = [&head](uint8_t unit) {
        head.wordMatches = head.wordMatches && unit == uint8_t(statsWord[head.wordUnits]);
        ++head.wordUnits;
    };
    if (!head.hasPair && head.lastIsBracket && part.firstCount > 0 && part.units[0] == ' ') {
        head.hasPair = true;  // the "] " straddles the two
        head.pairStart = head.unitCount + 1;
        taken = 1;
    }
    if (head.hasPair) {
        for (int64_t i = taken; i < part.firstCount && head.wordUnits < statsWordBytes; ++i)
            wordUnit(part.units[i]);
    } else if (part.hasPair) {
        head.hasPair = true;
        head.pairStart = head.unitCount + part.pairStart;
        head.wordUnits = part.wordUnits;
        head.wordMatches = part.wordMatches;
    } else {
        head.unitCount += part.unitCount;
        if (part.unitCount > 0) head.lastIsBracket = part.lastIsBracket;
    }
    for (int64_t i = 0; i < part.firstCount && head.firstCount < headUnits; ++i)
        head.units[head.firstCount++] = part.units[i];
}

// The head of the bytes [begin, end), which hold no line end, as a line's start or a part of one.
static ForwardHead headOf(const uint8_t* begin, const uint8_t* end) {
    ForwardHead head;
    appendHead(head, begin, end);
    return head;
}

// Highest line end (LF or zero byte) in data [lo, hi), or -1.
static int64_t lastLineEndScalar(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t i = hi - 1; i >= lo; --i)
        if (endsLine(data[i])) return i;
    return -1;
}

// Lowest line end in data [lo, hi), or -1.
static int64_t firstLineEndScalar(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t i = lo; i < hi; ++i)
        if (endsLine(data[i])) return i;
    return -1;
}

#ifdef TALLYMOOR_X86_SEARCH
__attribute__((target("avx2"))) static inline uint64_t lineEnds64(const uint8_t* p) {
    const __m256i lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lowEnds =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, zero));
    const __m256i highEnds =
        _mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, zero));
    return uint64_t(uint32_t(_mm256_movemask_epi8(lowEnds))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(highEnds))) << 32;
}

__attribute__((target("avx2"))) static inline uint32_t lineEnds32(const uint8_t* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')),
                                         _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
    return uint32_t(_mm256_movemask_epi8(ends));
}

// Both searches load whole 32-byte words past lo and hi: the read buffer has room on each side.
__attribute__((target("avx2"))) static int64_t lastLineEndAvx2(const uint8_t* data, int64_t lo,
                                                               int64_t hi) {
    for (; hi - 64 >= lo; hi -= 64)
        if (const uint64_t ends = lineEnds64(data + hi - 64); ends != 0)
            return hi - 64 + (63 - __builtin_clzll(ends));
    for (; hi > lo; hi -= 32) {
        uint32_t ends = lineEnds32(data + hi - 32);
        if (hi - 32 < lo) ends &= ~uint32_t(0) << (lo - (hi - 32));
        if (ends != 0) return hi - 32 + (31 - __builtin_clz(ends));
    }
    return -1;
}

__attribute__((target("avx2"))) static int64_t firstLineEndAvx2(const uint8_t* data, int64_t lo,
                                                                int64_t hi) {
    for (; lo + 64 <= hi; lo += 64)
        if (const uint64_t ends = lineEnds64(data + lo); ends != 0)
            return lo + __builtin_ctzll(ends);
    for (; lo < hi; lo += 32) {
        uint32_t ends = lineEnds32(data + lo);
        if (hi - lo < 32) ends &= (uint32_t(1) << (hi - lo)) - 1;
        if (ends != 0) return lo + __builtin_ctz(ends);
    }
    return -1;
}

#endif

// A mark: a line end, or a ']' before a space or a CR (a "] " may hide behind CRs).
static bool isMark(const uint8_t* at) {
    return endsLine(at[0]) || (at[0] == ']' && (at[1] == ' ' || at[1] == '\r'));
}

// The nearest mark at or below hi, above lo, or lo; data[lo] must be a line end.
static int64_t markBelowScalar(const uint8_t* data, int64_t hi, int64_t lo) {
    for (int64_t i = hi; i > lo; --i)
        if (isMark(data + i)) return i;
    return lo;
}

// The nearest mark at or above lo, below hi - 1, or hi - 1; data[hi - 1] must be a line end.
static int64_t markAboveScalar(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t i = lo; i < hi - 1; ++i)
        if (isMark(data + i)) return i;
    return hi - 1;
}

#ifdef TALLYMOOR_X86_SEARCH
// Hits found 64 bytes at a time with SSE2, for processors without AVX2 (lastStatsLineInAvx2
// finds its own).
static int64_t hitBlockSse2(const uint8_t* data, int64_t base, int64_t low, uint64_t& hits) {
    const __m128i a = _mm_set1_epi8('A'), d = _mm_set1_epi8('d'), cr = _mm_set1_epi8('\r');
    for (; base >= low; base -= 64) {
        hits = 0;
        for (int part = 0; part < 64; part += 16) {
            const uint8_t* const p = data + base + part;
            const __m128i here = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i found =
                _mm_and_si128(_mm_cmpeq_epi8(here, a),
                              _mm_or_si128(_mm_cmpeq_epi8(next, d), _mm_cmpeq_epi8(next, cr)));
            hits |= uint64_t(uint32_t(_mm_movemask_epi8(found))) << part;
        }
        if (hits != 0) return base;
    }
    return base;
}

__attribute__((target("avx2"))) static inline uint32_t marks32(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                                         _mm256_cmpeq_epi8(here, _mm256_setzero_si256()));
    const __m256i bracket =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(']')),
                         _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(' ')),
                                         _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\r'))));
    return uint32_t(_mm256_movemask_epi8(_mm256_or_si256(ends, bracket)));
}

// Both look at whole 32-byte words beyond their range: the read buffer has room on each side.
__attribute__((target("avx2"))) static inline int64_t markBelowAvx2(const uint8_t* data, int64_t hi,
                                                                    int64_t lo) {
    for (int64_t top = hi + 1;; top -= 32) {
        uint32_t marks = marks32(data + top - 32);
        if (top - 32 < lo) marks &= ~uint32_t(0) << (lo - (top - 32));
        if (marks != 0) return top - 32 + (31 - __builtin_clz(marks));
    }
}

__attribute__((target("avx2"))) static inline int64_t markAboveAvx2(const uint8_t* data, int64_t lo,
                                                                    int64_t hi) {
    for (int64_t at = lo;; at += 32) {
        uint32_t marks = marks32(data + at);
        if (hi - at < 32) marks &= (uint32_t(1) << (hi - at)) - 1;
        if (marks != 0) return at + __builtin_ctz(marks);
    }
}

static int64_t hitBlock(const uint8_t* data, int64_t base, int64_t low, uint64_t& hits) {
    return hitBlockSse2(data, base, low, hits);
}

// AVX2 line-end search, for lines longer than a read (a reload of 1 MB lines took three times as
// long with the scalar loop).
static int64_t lastLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return hasAvx2() ? lastLineEndAvx2(data, lo, hi) : lastLineEndScalar(data, lo, hi);
}

static int64_t firstLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return hasAvx2() ? firstLineEndAvx2(data, lo, hi) : firstLineEndScalar(data, lo, hi);
}
#else
// Hits in the 64-byte block at p: an 'A' before a 'd' or a CR.
static uint64_t hitsScalar(const uint8_t* p) {
    uint64_t hits = 0;
    for (int i = 0; i < 64; ++i)
        if (p[i] == 'A' && (p[i + 1] == 'd' || p[i + 1] == '\r')) hits |= uint64_t(1) << i;
    return hits;
}

// The highest block at or below base, down to low, that holds hits, with its hits in hits;
// low - 64 when there is none. Blocks are aligned to 64 bytes and may be read one byte past.
static int64_t hitBlockScalar(const uint8_t* data, int64_t base, int64_t low, uint64_t& hits) {
    for (; base >= low; base -= 64)
        if ((hits = hitsScalar(data + base)) != 0) return base;
    return base;
}

static int64_t hitBlock(const uint8_t* data, int64_t base, int64_t low, uint64_t& hits) {
    return hitBlockScalar(data, base, low, hits);
}

static int64_t lastLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return lastLineEndScalar(data, lo, hi);
}

static int64_t firstLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return firstLineEndScalar(data, lo, hi);
}
#endif

// Whether the word starts at at, CRs dropped; end ends a line.
static inline bool wordAt(const uint8_t* at, const uint8_t* end) {
    if (std::memcmp(at, statsWord, size_t(statsWordBytes)) == 0) return true;
    return std::memchr(at, '\r', size_t(statsWordBytes)) != nullptr && wordFollows(at, end);
}

// A stats line of a read: its bytes [begin, end) in the buffer and where its values start.
struct LineAt {
    int64_t begin = -1;
    int64_t end = 0;
    int64_t start = 0;
};

enum class Verdict { no, stats, lineIsNot };

// Decides the line that holds byte at from its start: stats, or lineIsNot with line.begin set.
static Verdict judgeLine(const uint8_t* data, int64_t at, int64_t from, int64_t to, LineAt& line) {
    line.begin = lastLineEnd(data, from - 1, at) + 1;
    line.end = firstLineEnd(data, at, to);
    return headIsStats(headOf(data + line.begin, data + line.end), line.start) ? Verdict::stats
                                                                               : Verdict::lineIsNot;
}

// Judges the hit at w in the whole lines of data [from, to) (data[from - 1] and data[to - 1]
// end lines). The word can stand just past its line's first "] " or at unit 1 of a line without
// "] " only: the two bytes before it rule out most hits; a "] " before it is the line's first
// when the nearest mark below is a line end, and unit 1 counts when the nearest mark above is.
// marks finds those (below(hi, lo): the highest at or under hi; above(lo, hi): the lowest from lo).
template <class Marks>
__attribute__((always_inline)) inline Verdict judgeHit(const uint8_t* data, int64_t w, int64_t from,
                                                       int64_t to, const Marks& marks,
                                                       LineAt& line) {
    if (!wordAt(data + w, data + to)) return Verdict::no;
    const uint8_t before = data[w - 1];
    if (endsLine(before)) return Verdict::no;  // the word is its line's unit 0
    const uint8_t twoBefore = data[w - 2];
    if (before == '\r' || twoBefore == '\r') return judgeLine(data, w, from, to, line);
    if (endsLine(twoBefore)) {
        const int64_t mark = marks.above(w + statsWordBytes, to);
        if (endsLine(data[mark])) {
            line = {w - 1, mark, 1};
            return Verdict::stats;
        }
        return data[mark + 1] == ' ' ? Verdict::no : judgeLine(data, w, from, to, line);
    }
    if (before != ' ' || twoBefore != ']') return Verdict::no;
    const int64_t mark = marks.below(w - 3, from - 1);
    if (!endsLine(data[mark]))
        return data[mark + 1] == ' ' ? Verdict::no : judgeLine(data, w, from, to, line);
    line = {mark + 1, firstLineEnd(data, w + statsWordBytes, to),
            unitsIn(data + mark + 1, data + w)};
    return Verdict::stats;
}

// Judges the hits of the block at base from the highest down; true once one holds a stats line.
// judgedFrom: hits from there up lie in lines already decided.
template <class Marks>
__attribute__((always_inline)) inline bool judgeHits(const uint8_t* data, int64_t base,
                                                     uint64_t hits, int64_t from, int64_t to,
                                                     const Marks& marks, int64_t& judgedFrom,
                                                     LineAt& line) {
    while (hits != 0) {
        const int bit = 63 - __builtin_clzll(hits);
        hits &= ~(uint64_t(1) << bit);
        const int64_t w = base + bit;
        if (w >= judgedFrom) continue;
        const Verdict verdict = judgeHit(data, w, from, to, marks, line);
        if (verdict == Verdict::stats) return true;
        if (verdict == Verdict::lineIsNot) judgedFrom = line.begin;
    }
    return false;
}

struct ScalarMarks {
    const uint8_t* data;
    int64_t below(int64_t hi, int64_t lo) const { return markBelowScalar(data, hi, lo); }
    int64_t above(int64_t lo, int64_t hi) const { return markAboveScalar(data, lo, hi); }
};

// The last stats line among the whole lines of data [from, to), where data[from - 1] and, when
// to > from, data[to - 1] end lines; begin is -1 when there is none. Hits are taken from the top
// down, so the first stats line found is the last.
static LineAt lastStatsLineInPlain(const uint8_t* data, int64_t from, int64_t to) {
    int64_t judgedFrom = to;  // hits from here up lie in lines already decided
    const int64_t low = from / 64 * 64;
    const ScalarMarks marks{data};
    for (int64_t base = (to - 1) / 64 * 64; to > from && base >= low; base -= 64) {
        uint64_t hits = 0;
        base = hitBlock(data, base, low, hits);
        if (base < low) break;
        if (base < from) hits &= ~uint64_t(0) << (from - base);
        if (to - base < 64) hits &= (uint64_t(1) << (to - base)) - 1;
        if (LineAt line; judgeHits(data, base, hits, from, to, marks, judgedFrom, line))
            return line;
    }
    return {};
}

#ifdef TALLYMOOR_X86_SEARCH
// A hit's nearest marks mostly lie within 32 bytes of it: each search starts right there.
struct NearMarks {
    const uint8_t* data;
    __attribute__((target("avx2"))) int64_t below(int64_t hi, int64_t lo) const {
        return markBelowAvx2(data, hi, lo);
    }
    __attribute__((target("avx2"))) int64_t above(int64_t lo, int64_t hi) const {
        return markAboveAvx2(data, lo, hi);
    }
};

// 32 flags: a hit, an 'A' before a 'd' or a CR. Blocks without one cost a few vector operations:
// the search of a page-cached 256 MiB chat log took 7 ms beside 24 ms of reading it.
__attribute__((target("avx2"))) static inline __m256i hits32(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('A')),
                            _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('d')),
                                            _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\r'))));
}

// 32 flags, clear where the two bytes before a hit rule it out: set where the byte two before
// is a ']', or either of them is a control byte (a line end, a CR and the rare others).
__attribute__((target("avx2"))) static inline __m256i placed32(const uint8_t* p) {
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i twoBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
    const __m256i least = _mm256_min_epu8(before, twoBefore);
    const __m256i control =
        _mm256_cmpeq_epi8(_mm256_min_epu8(least, _mm256_set1_epi8('\r')), least);
    return _mm256_or_si256(control, _mm256_cmpeq_epi8(twoBefore, _mm256_set1_epi8(']')));
}

// lastStatsLineInPlain with AVX2, and the hits that their two bytes rule out dropped by vector
// operations: a reload of 256 MiB of lines with the word mid-line took 62 ms against 126 ms
// judging each hit.
__attribute__((target("avx2"))) static LineAt lastStatsLineInAvx2(const uint8_t* data, int64_t from,
                                                                  int64_t to) {
    int64_t judgedFrom = to;
    const int64_t low = from / 64 * 64;
    const NearMarks marks{data};
    for (int64_t base = (to - 1) / 64 * 64; to > from && base >= low; base -= 64) {
        const uint8_t* const p = data + base;
        if (base - 64 >= low) {  // two blocks at a time where there is no hit
            const __m256i below = _mm256_or_si256(hits32(p - 64), hits32(p - 32));
            const __m256i any = _mm256_or_si256(below, _mm256_or_si256(hits32(p), hits32(p + 32)));
            if (_mm256_testz_si256(any, any)) {
                base -= 64;
                continue;
            }
        }
        const __m256i lowHits = hits32(p), highHits = hits32(p + 32);
        const __m256i anyHits = _mm256_or_si256(lowHits, highHits);
        if (_mm256_testz_si256(anyHits, anyHits)) continue;
        uint64_t hits =
            uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(lowHits, placed32(p))))) |
            uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(highHits, placed32(p + 32)))))
                << 32;
        if (base < from) hits &= ~uint64_t(0) << (from - base);
        if (to - base < 64) hits &= (uint64_t(1) << (to - base)) - 1;
        if (hits == 0) continue;
        if (LineAt line; judgeHits(data, base, hits, from, to, marks, judgedFrom, line))
            return line;
    }
    return {};
}

static LineAt lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to) {
    return hasAvx2() ? lastStatsLineInAvx2(data, from, to) : lastStatsLineInPlain(data, from, to);
}
#else
static LineAt lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to) {
    return lastStatsLineInPlain(data, from, to);
}
#endif

// One open log and where the search stands in it.
struct LogReader {
    OsFile file;
    int64_t end = 0;      // the size at open, or where a short read showed the file now ends
    bool shrunk = false;  // a read came up short: the search starts again from the new end
};

// A stats line found: its bytes [begin, end) and where its values start.
struct FoundLine {
    int64_t begin = 0;
    int64_t end = 0;
    int64_t start = 0;
    const uint8_t* bytes = nullptr;  // the line in memory, or null when it must be read again
    std::vector<uint8_t> copy;       // a line found below the last read keeps its bytes here
};

// The buffer every read lands in, aligned, with slack on both sides for whole-word loads. Kept
// across reloads; reload runs on one thread, and only its spans' searches use the others.
static uint8_t* spanBuffer(int64_t span) {
    constexpr size_t bytes =
        size_t(slackBytes + chunkBytes + 2 * firstWindowBytes + slackBytes + readAlignBytes);
    static std::vector<uint8_t> storage[maxSpans];
    if (storage[span].empty()) storage[span].resize(bytes);  // each span's own thread does it
    uint8_t* const memory = storage[span].data();
    const uintptr_t at = reinterpret_cast<uintptr_t>(memory) + slackBytes;
    return memory + slackBytes + (readAlignBytes - at % readAlignBytes) % readAlignBytes;
}

static uint8_t* readBuffer() {
    return spanBuffer(0);
}

// Reads count bytes at offset into buffer; a short read marks the file as shrunk to there.
static bool readSpan(LogReader& log, int64_t offset, int64_t count, uint8_t* buffer) {
    const int64_t got = count > 0 ? readFileAt(log.file, offset, buffer, count) : 0;
    if (got < count) {
        log.end = offset + std::max<int64_t>(got, 0);
        log.shrunk = true;
    }
    return got == count;
}

// What the search of one span of the log found, for joining with the spans around it.
struct SpanResult {
    ForwardHead lead;        // the line open at the span's start, up to its first line end
    int64_t leadEnd = -1;    // that line end, or -1 when the span holds none
    ForwardHead open;        // the line open at the span's end
    int64_t openBegin = -1;  // where it begins, within the span
    bool found = false;      // the last stats line that begins and ends within the span
    int64_t begin = 0;
    int64_t end = 0;
    int64_t start = 0;
    bool crossing = false;  // it crosses one of the span's reads: read it again when kept
    std::vector<uint8_t> copy;
    int64_t shortAt = -1;  // a read came up short: the file ends there now
};

// Searches the log's bytes [spanBegin, spanEnd) forwards, in chunkBytes reads into data.
static void searchSpan(const OsFile& file, int64_t spanBegin, int64_t spanEnd, uint8_t* data,
                       SpanResult& span) {
    ForwardHead* line = &span.lead;  // the line the read's start lies in
    if (spanBegin == 0) {            // the log's start starts a line: no line comes in from below
        span.leadEnd = 0;
        span.openBegin = 0;
        line = &span.open;
    }
    for (int64_t at = spanBegin; at < spanEnd; at += chunkBytes) {
        const int64_t count = std::min(chunkBytes, spanEnd - at);
        const int64_t got = readFileAt(file, at, data, count);
        if (got < count) {
            span.shortAt = at + std::max<int64_t>(got, 0);
            return;
        }
        std::memset(data + count, 0, size_t(slackBytes));
        int64_t first = -1;  // the lines that lie whole in this read start just past first
        if (span.openBegin < at) {
            first = firstLineEnd(data, 0, count);
            if (first < 0) {
                appendHead(*line, data, data + count);
                continue;
            }
            appendHead(*line, data, data + first);
            int64_t start = 0;
            if (line == &span.lead) {
                span.leadEnd = at + first;
            } else if (headIsStats(span.open, start)) {
                span.found = true;
                span.begin = span.openBegin;
                span.end = at + first;
                span.start = start;
                span.crossing = true;
            }
        } else {
            data[-1] = '\n';
        }
        const int64_t last = lastLineEnd(data, std::max<int64_t>(first, 0), count);
        const LineAt found = lastStatsLineIn(data, first + 1, last + 1);
        if (found.begin >= 0) {
            span.found = true;
            span.begin = at + found.begin;
            span.end = at + found.end;
            span.start = found.start;
            span.crossing = false;
            span.copy.assign(data + found.begin, data + found.end);
        }
        span.openBegin = at + last + 1;
        span.open = ForwardHead();
        line = &span.open;
        appendHead(span.open, data + last + 1, data + count);
    }
}

// Searches the log's bytes [0, top) forwards for their last stats line, in spans searched side
// by side, each one's lines judged as they lie in it and the lines that cross from one span into
// the next joined from their heads. The line open at top goes on up to restEnd, its bytes from
// top summed up by rest. False when there is none or a read came up short.
static bool searchForwards(LogReader& log, int64_t top, const ForwardHead& rest, int64_t restEnd,
                           FoundLine& found) {
    const int64_t cores = processorsAvailable();
    const int64_t spanCount = std::clamp<int64_t>(top / minSpanBytes, 1, std::min(maxSpans, cores));
    const int64_t spanBytes = (top / spanCount + chunkBytes - 1) / chunkBytes * chunkBytes;
    SpanResult spans[maxSpans];
    std::thread helpers[maxSpans];
    const auto search = [&](int64_t i) {
        searchSpan(log.file, i * spanBytes, std::min(top, (i + 1) * spanBytes), spanBuffer(i),
                   spans[i]);
    };
    for (int64_t i = 1; i < spanCount; ++i) {
        try {
            helpers[i] = std::thread(search, i);
        } catch (const std::system_error&) {  // no thread to be had: that span waits its turn
        }
    }
    search(0);
    for (int64_t i = 1; i < spanCount; ++i) {
        if (helpers[i].joinable()) {
            helpers[i].join();
        } else {
            search(i);
        }
    }

    ForwardHead line;       // the line open where the spans so far end
    int64_t lineBegin = 0;  // where it begins
    bool any = false;
    int64_t start = 0;
    for (int64_t i = 0; i < spanCount; ++i) {
        SpanResult& span = spans[i];
        if (span.shortAt >= 0) {
            log.end = span.shortAt;
            log.shrunk = true;
            return false;
        }
        joinHeads(line, span.lead);
        if (span.leadEnd < 0) continue;  // the span lies inside that line
        if (headIsStats(line, start)) {
            found.begin = lineBegin;
            found.end = span.leadEnd;
            found.start = start;
            found.copy.clear();
            any = true;
        }
        if (span.found) {
            found.begin = span.begin;
            found.end = span.end;
            found.start = span.start;
            found.copy = span.crossing ? std::vector<uint8_t>() : std::move(span.copy);
            any = true;
        }
        line = span.open;
        lineBegin = span.openBegin;
    }
    joinHeads(line, rest);
    if (headIsStats(line, start)) {
        found.begin = lineBegin;
        found.end = restEnd;
        found.start = start;
        found.copy.clear();
        any = true;
    }
    // A line read in one piece is kept from its copy; any other is read again.
    found.bytes = any && !found.copy.empty() ? found.copy.data() : nullptr;
    return any;
}

// Finds the last stats line of the log's bytes [0, top), where the byte at top ends a line or
// top is the log's end; false when there is none or a read came up short. The last tailBytes
// are searched from the end down, one window at a time, each window's whole lines forwards.
static bool findLastStatsLine(LogReader& log, int64_t top, FoundLine& found) {
    uint8_t* const data = readBuffer();
    ForwardHead rest;  // the line cut by the window's top, from there up to restEnd
    int64_t restEnd = top;
    std::vector<uint8_t>& restBytes = found.copy;  // its bytes, while they are few
    restBytes.clear();
    bool restKept = true;
    int64_t low = top;  // the windows have covered [low, top)
    int64_t windowBytes = firstWindowBytes;
    while (low > 0 && top - low < tailBytes) {
        const int64_t from =
            std::max<int64_t>(0, (low - windowBytes) / readAlignBytes * readAlignBytes);
        const int64_t count = low - from;
        if (!readSpan(log, from, count, data)) return false;
        // Reads from the end down get no read-ahead from the OS: once the search is past the
        // last few KiB, ask for the rest at once.
        const int64_t below = std::max<int64_t>(0, top - tailBytes);
        if (windowBytes == 4 * firstWindowBytes && below < from)
            prefetchFileAt(log.file, below, from - below);
        std::memset(data + count, 0, size_t(slackBytes));
        const int64_t first = from == 0 ? -1 : firstLineEnd(data, 0, count);
        if (from > 0 && first < 0) {  // the whole window lies inside one line
            ForwardHead whole = headOf(data, data + count);
            joinHeads(whole, rest);
            rest = whole;
            restKept = restKept && int64_t(restBytes.size()) + count <= keptRestBytes;
            if (restKept) restBytes.insert(restBytes.begin(), data, data + count);
            low = from;
            windowBytes = std::min(windowBytes * 2, chunkBytes);
            continue;
        }
        if (first < 0) data[-1] = '\n';
        const int64_t last = lastLineEnd(data, std::max<int64_t>(first, 0), count);
        ForwardHead cut = headOf(data + last + 1, data + count);
        joinHeads(cut, rest);
        if (int64_t start = 0; headIsStats(cut, start)) {
            found.begin = from + last + 1;
            found.end = restEnd;
            found.start = start;
            found.bytes = nullptr;  // read again, unless its bytes above are at hand
            if (restEnd == low) {
                found.bytes = data + last + 1;
            } else if (restKept) {
                restBytes.insert(restBytes.begin(), data + last + 1, data + count);
                found.bytes = restBytes.data();
            }
            return true;
        }
        const LineAt line = lastStatsLineIn(data, first + 1, last + 1);
        if (line.begin >= 0) {
            found.begin = from + line.begin;
            found.end = from + line.end;
            found.start = line.start;
            found.bytes = data + line.begin;
            return true;
        }
        if (from == 0) return false;
        rest = headOf(data, data + first);
        restEnd = from + first;
        restKept = first <= keptRestBytes;
        restBytes.assign(data, data + (restKept ? first : 0));
        low = from;
        windowBytes = std::min(windowBytes * 2, chunkBytes);
    }
    return low > 0 && searchForwards(log, low, rest, restEnd, found);
}

// Compares or copies count bytes into kept, CRs dropped: kept keeps its storage while the
// bytes read what it holds from unit at on; from the first difference on they go to fresh.
static void takeLineBytes(const uint8_t* bytes, int64_t count, const Text& kept, size_t& at,
                          bool& same, Text& fresh) {
    int64_t i = 0;
    while (same && i < count) {
        // 64 units at a time while nothing differs (a CR differs too: kept holds none).
        if (count - i >= 64 && kept.size() - at >= 64) {
            unsigned diff = 0;
            for (int j = 0; j < 64; ++j)
                diff |= unsigned(bytes[i + j] ^ kept[at + size_t(j)]);
            if (diff == 0) {
                i += 64;
                at += 64;
                continue;
            }
        }
        const int64_t stop = std::min<int64_t>(count, i + 64);
        for (; i < stop; ++i) {
            if (bytes[i] == '\r') continue;
            if (at < kept.size() && kept[at] == bytes[i]) {
                ++at;
                continue;
            }
            same = false;
            fresh.assign(kept, 0, at);
            break;
        }
    }
    if (same) return;
    const size_t oldSize = fresh.size();
    fresh.resize(oldSize + size_t(count - i));
    size_t put = oldSize;
    for (; i < count; ++i) {
        fresh[put] = char16_t(bytes[i]);
        put += bytes[i] != '\r';  // the next byte overwrites a CR
    }
    fresh.resize(put);
}

// Makes kept the line found, from the read buffer or read again in pieces; a kept line that
// reads the same stays as it is, with no copy. False, and kept untouched, when the line is too
// long for a text (tooLong) or a read came up short.
static bool keepLine(LogReader& log, const FoundLine& found, Text& kept, bool& tooLong) {
    size_t at = 0;
    bool same = true;
    Text fresh;
    if (found.end - found.begin > int64_t(kept.size()))
        fresh.reserve(size_t(std::min(found.end - found.begin, maxLineUnits + 1)));
    uint8_t* const buffer = readBuffer();
    for (int64_t offset = found.begin; offset < found.end;) {
        const int64_t count = std::min(chunkBytes, found.end - offset);
        const uint8_t* bytes = buffer;
        if (found.bytes != nullptr) {
            bytes = found.bytes + (offset - found.begin);
        } else if (!readSpan(log, offset, count, buffer)) {
            return false;
        }
        takeLineBytes(bytes, count, kept, at, same, fresh);
        offset += count;
        if ((same ? int64_t(at) : int64_t(fresh.size())) > maxLineUnits) {
            tooLong = true;
            return false;
        }
    }
    if (same && at == kept.size()) return true;  // the line we already keep
    if (same) fresh.assign(kept, 0, at);
    kept = std::move(fresh);
    return true;
}

void reload(StatSnapshot& snapshot, const Text& profileFolder) {
    const Text folder = concat(profileFolder, logFolderTail);
    std::vector<Text> names;
    listFolder(folder, names);  // a missing folder lists nothing: logName stays as it was
    for (const Text& name : names) {
        Text upper = upperCase(name);
        if (upper.empty()) break;  // the listing is exhausted
        if (compareText(upper, u".") == 0 || compareText(upper, u"..") == 0) continue;
        snapshot.logName = std::move(upper);  // folders and hidden entries count too
    }
    LogReader log;
    if (!openFile(concat(concat(folder, u"\\"), snapshot.logName), log.file))
        return;               // no such file, or not a file: keep the line we have
    log.end = log.file.size;  // what the game appends meanwhile waits for the next reload
    for (;;) {
        // A short read means the file shrank: it now ends there, and the search starts over.
        log.shrunk = false;
        FoundLine found;
        int64_t top = log.end;
        bool kept = false;
        while (findLastStatsLine(log, top, found)) {
            bool tooLong = false;
            if (keepLine(log, found, snapshot.keptLine, tooLong)) {
                snapshot.keptStart = int32_t(found.start);
                kept = true;
                break;
            }
            if (!tooLong || found.begin == 0) break;
            top = found.begin - 1;  // a line no text can hold is no stats line: look below it
        }
        if (kept || !log.shrunk) break;  // no stats line: keep the one we have
    }
    closeFile(log.file);
}

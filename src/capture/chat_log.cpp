// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The log is read from its end backwards into one aligned buffer kept across reloads, in reads
// that start at 4 KiB and double up to 1 MiB, so a stats line near the end costs one small read;
// the result is exactly that of reading the file forwards line by line. Reads only, through os.h.
// Why each byte is read once and looked at a few times whatever the log holds: a line is decided
// by its head alone (its first units, its first "] " and the ten units after it, CRs dropped),
// which LineHead keeps in a few bytes, built from the line's end towards its start one stretch
// at a time, so a line crossing reads carries that summary and never its bytes. Per read, the
// candidate scan passes each byte once (downwards), each line-end search covers a stretch no
// other one covers, and each byte joins a LineHead at most once (only lines holding a candidate
// and the line cut by the read's lower edge). A candidate is judged first from the bytes of its
// line just before it (the two before a word; back to the nearest "] ", CR or line end, a stretch
// no other such look covers): most candidates that can't be a stats line are dropped there, with
// no look at their line's start, mostly by bit operations on the marks of its 64-byte block.
// Where a read still decides many lines from their start (words split by runs of CRs), the reads
// below it judge all lines of each 64-byte block at once, from bitmasks, each by its first mark.
// Only the kept line is read again, and only when it reaches above the read that holds its
// start; an unchanged kept line is compared, not copied.
#include "chat_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// Reads start small, so a stats line at the very end costs one short read, and double up to
// 1 MiB; offsets and the buffer are aligned to 4 KiB (unaligned 1 MiB reads measured slower).
constexpr int64_t firstReadBytes = 4 * 1024;
constexpr int64_t maxReadBytes = 1024 * 1024;
constexpr int64_t readAlignBytes = 4 * 1024;
// The first bytes of the read above stay after each read, so a word or a CR's next byte is whole.
constexpr int64_t aboveBytes = 64;
constexpr int64_t slackBytes = 64;
// Backward reads get no read-ahead from the OS: it is asked for this much below each read
// (cold, 256 MiB: about 250 ms against 550 ms for the same reads without it, cat 120 ms).
constexpr int64_t prefetchBytes = 16 * 1024 * 1024;
constexpr int64_t prefetchFromReadBytes = 256 * 1024;
constexpr int64_t maxLineUnits = INT32_MAX;  // a text's length is a 32-bit count

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

// What decides a line, kept for its part from some byte up to the line's end.
struct LineHead {
    uint8_t units[headUnits] = {};  // the part's first units, CRs dropped
    int64_t unitCount = 0;          // how many of them there are (fewer only in a short part)
    bool hasPair = false;           // the part holds "] " (CRs dropped)
    bool pairMatches = false;       // the ten units after its first "] " read the word
    int64_t pairStart = 0;          // units of the part before those ten
};

// Up to want units, CRs dropped: the bytes [at, end), then the units of tail from index from.
static int64_t takeUnits(const uint8_t* at, const uint8_t* end, const LineHead& tail, int64_t from,
                         uint8_t* out, int64_t want) {
    int64_t got = 0;
    for (; at < end && got < want; ++at)
        if (*at != '\r') out[got++] = *at;
    for (int64_t i = from; i < tail.unitCount && got < want; ++i)
        out[got++] = tail.units[i];
    return got;
}

static bool readsWord(const uint8_t* at, const uint8_t* end, const LineHead& tail, int64_t from) {
    uint8_t word[statsWordBytes];
    return takeUnits(at, end, tail, from, word, statsWordBytes) == statsWordBytes &&
           std::memcmp(word, statsWord, size_t(statsWordBytes)) == 0;
}

static int64_t unitsIn(const uint8_t* begin, const uint8_t* end) {
    if (end == begin || std::memchr(begin, '\r', size_t(end - begin)) == nullptr)
        return end - begin;
    return (end - begin) - std::count(begin, end, uint8_t('\r'));
}

// The LineHead of the bytes [begin, end), which hold no line end, followed by the part tail.
// Past the first "] " the bytes are looked at only to count their units, and only when the tail
// holds a "] " of its own.
static LineHead prepend(const uint8_t* begin, const uint8_t* end, const LineHead& tail) {
    LineHead head;
    head.unitCount = takeUnits(begin, end, tail, 0, head.units, headUnits);
    for (const uint8_t* at = begin; at < end; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, ']', size_t(end - at)));
        if (at == nullptr) break;
        const uint8_t* next = at + 1;
        while (next < end && *next == '\r')
            ++next;
        if (next == end) {
            // The "] " may straddle into the tail: its space is then the tail's first unit.
            if (tail.unitCount > 0 && tail.units[0] == ' ') {
                head.hasPair = true;
                head.pairStart = unitsIn(begin, end) + 1;
                head.pairMatches = readsWord(end, end, tail, 1);
                return head;
            }
            break;
        }
        if (*next == ' ') {
            head.hasPair = true;
            head.pairStart = unitsIn(begin, next + 1);
            head.pairMatches = readsWord(next + 1, end, tail, 0);
            return head;
        }
        at = next - 1;  // next may itself be a ']'
    }
    head.hasPair = tail.hasPair;
    head.pairMatches = tail.pairMatches;
    if (tail.hasPair) head.pairStart = tail.pairStart + unitsIn(begin, end);
    return head;
}

// A whole line's LineHead: is it a stats line, and where its values start.
static bool isStats(const LineHead& line) {
    if (line.hasPair) return line.pairMatches;
    return line.unitCount == headUnits &&
           std::memcmp(line.units + 1, statsWord, size_t(statsWordBytes)) == 0;
}

static int64_t statsStart(const LineHead& line) {
    return line.hasPair ? line.pairStart : 1;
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

// Lines up to this long, held whole in memory, are decided in one pass over their head: the
// LineHead's searches cost more than they save there (64 MiB of lines with runs of CRs in their
// head: 35 ms against 85 ms).
constexpr int64_t shortLineBytes = 256;

// Whether the line [begin, end) is a stats line, and where its values start.
static bool shortLineIsStats(const uint8_t* begin, const uint8_t* end, int64_t& start) {
    int previous = -1;  // the last unit, -1 before the first
    int64_t units = 0;
    for (const uint8_t* at = begin; at < end; ++at) {
        if (*at == '\r') continue;
        if (*at == ' ' && previous == ']') {
            start = units + 1;
            return wordFollows(at + 1, end);
        }
        previous = *at;
        ++units;
    }
    start = 1;
    const uint8_t* at = begin;
    while (at < end && *at == '\r')
        ++at;
    return at < end && wordFollows(at + 1, end);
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

// Highest i below hi where a line ends, a CR stands or "] " begins (with no CR inside), or -1.
static int64_t nearestMarkScalar(const uint8_t* data, int64_t hi) {
    for (int64_t i = hi - 1; i >= 0; --i)
        if (endsLine(data[i]) || data[i] == '\r' || (data[i] == ']' && data[i + 1] == ' '))
            return i;
    return -1;
}

// Lowest i in [lo, hi) where a line ends, a CR stands or "] " begins (with no CR inside), or -1;
// the byte at hi is read too.
static int64_t nextMarkScalar(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t i = lo; i < hi; ++i)
        if (endsLine(data[i]) || data[i] == '\r' || (data[i] == ']' && data[i + 1] == ' '))
            return i;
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

// 32 flags: where a line ends, a CR stands or "] " begins.
__attribute__((target("avx2"))) static inline uint32_t marks32(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                                         _mm256_cmpeq_epi8(here, _mm256_setzero_si256()));
    const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(']')),
                                          _mm256_cmpeq_epi8(next, _mm256_set1_epi8(' ')));
    const __m256i cr = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r'));
    return uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(ends, pair), cr)));
}

__attribute__((target("avx2"))) static int64_t nearestMarkAvx2(const uint8_t* data, int64_t hi) {
    for (; hi > 0; hi -= 32) {
        uint32_t marks = marks32(data + hi - 32);
        if (hi < 32) marks &= ~uint32_t(0) << (32 - hi);
        if (marks != 0) return hi - 32 + (31 - __builtin_clz(marks));
    }
    return -1;
}

__attribute__((target("avx2"))) static int64_t nextMarkAvx2(const uint8_t* data, int64_t lo,
                                                            int64_t hi) {
    for (; lo < hi; lo += 32) {
        uint32_t marks = marks32(data + lo);
        if (hi - lo < 32) marks &= (uint32_t(1) << (hi - lo)) - 1;
        if (marks != 0) return lo + __builtin_ctz(marks);
    }
    return -1;
}

// AVX2 line-end search: 1 MB lines 190 ms per GiB against 580 ms scalar (the whole reload).
static int64_t lastLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? lastLineEndAvx2(data, lo, hi) : lastLineEndScalar(data, lo, hi);
}

static int64_t firstLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? firstLineEndAvx2(data, lo, hi) : firstLineEndScalar(data, lo, hi);
}

// Judging candidates from the bytes before them: 64 MiB of lines with the word after a later
// "] " take 42 ms against 110 ms when each line is decided at its start.
static int64_t nearestMark(const uint8_t* data, int64_t hi) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? nearestMarkAvx2(data, hi) : nearestMarkScalar(data, hi);
}

static int64_t nextMark(const uint8_t* data, int64_t lo, int64_t hi) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? nextMarkAvx2(data, lo, hi) : nextMarkScalar(data, lo, hi);
}
#else
static int64_t lastLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return lastLineEndScalar(data, lo, hi);
}

static int64_t firstLineEnd(const uint8_t* data, int64_t lo, int64_t hi) {
    return firstLineEndScalar(data, lo, hi);
}

static int64_t nearestMark(const uint8_t* data, int64_t hi) {
    return nearestMarkScalar(data, hi);
}

static int64_t nextMark(const uint8_t* data, int64_t lo, int64_t hi) {
    return nextMarkScalar(data, lo, hi);
}
#endif

// Whether the candidate at q can decide its line, judged from the bytes of its line just before
// it (or after it); a CR among them, or the edge of what is in memory, leaves it to the line's
// start. The word can stand just past the line's first "] " or at unit 1 only: after a "] "
// with no earlier "] " in its line, or after a line's first unit in a line with no "] ". A CR
// matters only within the line's head: one ten units or more past a "] " does not (a CR just before
// the word is a candidate of its own).
static bool mayStartStatsLine(const uint8_t* data, int64_t q, int64_t limit) {
    if (data[q] == '\r') {
        const int64_t mark = nearestMark(data, q);
        return mark < 0 || data[mark] != ']' || q - (mark + 2) < statsWordBytes;
    }
    if (q < 2) return true;
    const uint8_t before = data[q - 1], twoBefore = data[q - 2];
    if (endsLine(before)) return false;  // the word is the line's unit 0
    if (endsLine(twoBefore)) {
        // At unit 1 only in a line with no "] " at all: look on to the next mark. The bytes up
        // to limit + aboveBytes are in memory.
        const int64_t mark = nextMark(data, q + statsWordBytes, limit + aboveBytes - 1);
        return mark < 0 || data[mark] != ']';
    }
    if (before != ' ' || twoBefore != ']') return false;
    const int64_t mark = nearestMark(data, q - 2);
    return mark < 0 || data[mark] != ']';
}

// A CR before this byte stands inside its line, not in the run of CRs that ends it.
static bool joinsText(uint8_t next) {
    return !endsLine(next) && next != '\r';
}

// Position of the highest candidate below limit in data, or -1. A candidate is where the word
// starts and may start a stats line, or a CR followed by a byte that ends no line (the CR joins
// text, so the word may hide across it). Every stats line holds a candidate. data holds valid
// bytes or line ends up to limit + aboveBytes.
static int64_t lastCandidateScalar(const uint8_t* data, int64_t limit) {
    for (int64_t q = limit - 1; q >= 0; --q) {
        if (data[q] == 'A' && std::memcmp(data + q, statsWord, size_t(statsWordBytes)) == 0 &&
            mayStartStatsLine(data, q, limit))
            return q;
        if (data[q] == '\r' && joinsText(data[q + 1]) && mayStartStatsLine(data, q, limit))
            return q;
    }
    return -1;
}

#ifdef TALLYMOOR_X86_SEARCH
// A position the vector flags let through is a candidate: a CR that joins text, or the word.
static bool flaggedHolds(const uint8_t* data, int64_t q) {
    return data[q] == '\r' ? joinsText(data[q + 1])
                           : std::memcmp(data + q, statsWord, size_t(statsWordBytes)) == 0;
}

// Checks the flagged positions of a block from the highest down; -1 when none holds.
static int64_t confirmCandidate(const uint8_t* data, int64_t base, uint64_t mask, int64_t limit) {
    while (mask != 0) {
        const int bit = 63 - __builtin_clzll(mask);
        const int64_t q = base + bit;
        const bool found = flaggedHolds(data, q);
        if (found && mayStartStatsLine(data, q, limit)) return q;
        mask &= ~(uint64_t(1) << bit);
    }
    return -1;
}

// 16 flags: 'A' here and 'r' nine on, or a CR not before LF. CRLF ends nearly every line, so
// only LF is ruled out here; a CR before a CR or a zero byte is let through and ruled out later.
static inline __m128i flags16(const uint8_t* p) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 9));
    const __m128i word = _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('A')),
                                       _mm_cmpeq_epi8(last, _mm_set1_epi8('r')));
    const __m128i joins = _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'));
    const __m128i stray = _mm_andnot_si128(joins, _mm_cmpeq_epi8(here, _mm_set1_epi8('\r')));
    return _mm_or_si128(word, stray);
}

static int64_t lastCandidateSse2(const uint8_t* data, int64_t limit) {
    int64_t base = limit - 64;
    for (; base >= 0; base -= 64) {
        const __m128i f0 = flags16(data + base), f1 = flags16(data + base + 16);
        const __m128i f2 = flags16(data + base + 32), f3 = flags16(data + base + 48);
        const __m128i any = _mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3));
        if (_mm_movemask_epi8(any) == 0) continue;
        const uint64_t mask = uint64_t(uint32_t(_mm_movemask_epi8(f0))) |
                              uint64_t(uint32_t(_mm_movemask_epi8(f1))) << 16 |
                              uint64_t(uint32_t(_mm_movemask_epi8(f2))) << 32 |
                              uint64_t(uint32_t(_mm_movemask_epi8(f3))) << 48;
        const int64_t q = confirmCandidate(data, base, mask, limit);
        if (q >= 0) return q;
    }
    return lastCandidateScalar(data, base + 64);
}

__attribute__((target("avx2"))) static inline __m256i flags32(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 9));
    const __m256i word = _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('A')),
                                          _mm256_cmpeq_epi8(last, _mm256_set1_epi8('r')));
    const __m256i joins = _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n'));
    const __m256i stray =
        _mm256_andnot_si256(joins, _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r')));
    return _mm256_or_si256(word, stray);
}

// 32 flags, clear where a word can't start a stats line: its two bytes before are neither a
// "] " nor a line's first unit, or a line end stands just before it. CRs stay flagged.
__attribute__((target("avx2"))) static inline uint32_t placed32(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i twoBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
    const __m256i zero = _mm256_setzero_si256(), lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(before, _mm256_set1_epi8(' ')),
                                          _mm256_cmpeq_epi8(twoBefore, _mm256_set1_epi8(']')));
    const __m256i beforeEnds =
        _mm256_or_si256(_mm256_cmpeq_epi8(before, lf), _mm256_cmpeq_epi8(before, zero));
    const __m256i twoBeforeEnds =
        _mm256_or_si256(_mm256_cmpeq_epi8(twoBefore, lf), _mm256_cmpeq_epi8(twoBefore, zero));
    const __m256i unitOne = _mm256_andnot_si256(beforeEnds, twoBeforeEnds);
    const __m256i keep = _mm256_or_si256(
        _mm256_or_si256(pair, unitOne),
        _mm256_or_si256(_mm256_cmpeq_epi8(here, cr), _mm256_cmpeq_epi8(before, cr)));
    return uint32_t(_mm256_movemask_epi8(_mm256_or_si256(keep, _mm256_cmpeq_epi8(twoBefore, cr))));
}

__attribute__((target("avx2"))) static inline uint64_t placed64(const uint8_t* p) {
    return uint64_t(placed32(p)) | uint64_t(placed32(p + 32)) << 32;
}

__attribute__((target("avx2"))) static inline uint64_t marks64(const uint8_t* p) {
    return uint64_t(marks32(p)) | uint64_t(marks32(p + 32)) << 32;
}

// Highest mark below hi, where base <= hi < base + 64 and marks are those of the block at base.
__attribute__((target("avx2"))) static inline int64_t markBelow(const uint8_t* data, int64_t base,
                                                                uint64_t marks, int64_t hi) {
    const uint64_t below = marks & ((uint64_t(1) << (hi - base)) - 1);
    if (below != 0) return base + (63 - __builtin_clzll(below));
    return nearestMarkAvx2(data, base);
}

// mayStartStatsLine for the candidate at base + bit, its nearest marks taken from the marks of
// its block where they lie in it: a line's earlier "] " mostly stands in the same 64 bytes
// (64 MiB of lines with the word after a later "] ": 13 ms against 30 ms searching for each).
__attribute__((target("avx2"))) static bool mayStartInBlock(const uint8_t* data, int64_t base,
                                                            int bit, uint64_t marks,
                                                            int64_t limit) {
    const int64_t q = base + bit;
    if (data[q] == '\r') {
        const int64_t mark = markBelow(data, base, marks, q);
        return mark < 0 || data[mark] != ']' || q - (mark + 2) < statsWordBytes;
    }
    if (q < 2) return true;
    const uint8_t before = data[q - 1], twoBefore = data[q - 2];
    if (endsLine(before)) return false;
    if (endsLine(twoBefore)) {
        const int64_t from = q + statsWordBytes;
        const uint64_t above = from - base < 64 ? marks & (~uint64_t(0) << (from - base)) : 0;
        const int64_t mark =
            above != 0 ? base + __builtin_ctzll(above)
                       : nextMarkAvx2(data, std::max(from, base + 64), limit + aboveBytes - 1);
        return mark < 0 || data[mark] != ']';
    }
    if (before != ' ' || twoBefore != ']') return false;
    const int64_t mark =
        bit >= 2 ? markBelow(data, base, marks, q - 2) : nearestMarkAvx2(data, q - 2);
    return mark < 0 || data[mark] != ']';
}

__attribute__((target("avx2"))) static int64_t confirmCandidateAvx2(const uint8_t* data,
                                                                    int64_t base, uint64_t mask,
                                                                    int64_t limit) {
    const uint64_t marks = marks64(data + base);
    while (mask != 0) {
        const int bit = 63 - __builtin_clzll(mask);
        const int64_t q = base + bit;
        const bool found = flaggedHolds(data, q);
        if (found && mayStartInBlock(data, base, bit, marks, limit)) return q;
        mask &= ~(uint64_t(1) << bit);
    }
    return -1;
}

__attribute__((target("avx2"))) static int64_t lastCandidateAvx2(const uint8_t* data,
                                                                 int64_t limit) {
    int64_t base = limit - 64;
    for (; base >= 0; base -= 64) {
        const __m256i low = flags32(data + base), high = flags32(data + base + 32);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_set1_epi8(-1))) continue;
        // Where a block has flags, most are words the two bytes before them rule out (64 MiB of
        // lines with the word mid-line: 14 ms against 21 ms confirming each flag alone).
        uint64_t mask = uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
                        uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
        if (base >= 2) mask &= placed64(data + base);
        if (mask == 0) continue;
        const int64_t q = confirmCandidateAvx2(data, base, mask, limit);
        if (q >= 0) return q;
    }
    return lastCandidateScalar(data, base + 64);
}

// The bytes of a 64-byte block that decide its lines' heads, one bit per byte.
struct HeadMasks {
    uint64_t ends = 0;     // LF or zero byte
    uint64_t cr = 0;       // CR
    uint64_t pair = 0;     // "] " begins
    uint64_t joining = 0;  // a CR before a byte that is no CR and ends no line
    uint64_t a = 0;        // 'A'
    uint64_t r = 0;        // 'r'
};

__attribute__((target("avx2"))) static inline uint64_t bitsOf(__m256i flags, int shift) {
    return uint64_t(uint32_t(_mm256_movemask_epi8(flags))) << shift;
}

__attribute__((target("avx2"))) static inline void headMasks32(const uint8_t* p, int shift,
                                                               HeadMasks& m) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i zero = _mm256_setzero_si256(), lf = _mm256_set1_epi8('\n');
    const __m256i crByte = _mm256_set1_epi8('\r');
    const __m256i cr = _mm256_cmpeq_epi8(here, crByte);
    const __m256i nextStops =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(next, zero)),
                        _mm256_cmpeq_epi8(next, crByte));
    m.ends |=
        bitsOf(_mm256_or_si256(_mm256_cmpeq_epi8(here, lf), _mm256_cmpeq_epi8(here, zero)), shift);
    m.cr |= bitsOf(cr, shift);
    m.pair |= bitsOf(_mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(']')),
                                      _mm256_cmpeq_epi8(next, _mm256_set1_epi8(' '))),
                     shift);
    m.joining |= bitsOf(_mm256_andnot_si256(nextStops, cr), shift);
    m.a |= bitsOf(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('A')), shift);
    m.r |= bitsOf(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('r')), shift);
}

__attribute__((target("avx2"))) static inline HeadMasks headMasks(const uint8_t* p) {
    HeadMasks m;
    headMasks32(p, 0, m);
    headMasks32(p + 32, 32, m);
    return m;
}

// Bits k up to k + 63 of the 128 bits low, high.
static inline uint64_t bitsFrom(uint64_t low, uint64_t high, int k) {
    return k == 0 ? low : low >> k | high << (64 - k);
}

// What the lowest of a line's marks (its end, its first "] ", a joining CR) above a block says.
enum class Mark { unknown, end, pairHit, pairMiss, joining };

// Position inside the highest line below limit that may be a stats line, or -1; every stats
// line that starts below limit, at 0 too when atFileStart, is such a line. Each line is judged
// from its first mark, all lines of a block at once: a line without "] " or joining CR is one
// when its units 1 to 10 may read the word, one whose first "] " comes before any joining CR
// when the units after it may (they begin with a CR, or with 'A' and hold a CR or end in 'r'),
// and one with a joining CR before any "] " always; the line's start then decides it. Without a
// joining CR before it, the first "] " of the bytes is the line's first; without one at all, a
// line's CRs all end it. data holds valid bytes or line ends up to limit + aboveBytes.
__attribute__((target("avx2"))) static int64_t lastCandidateLineAvx2(const uint8_t* data,
                                                                     int64_t limit,
                                                                     bool atFileStart) {
    HeadMasks high = headMasks(data + limit);  // the bytes above, for the looks past a block
    Mark above = endsLine(data[limit]) ? Mark::end : Mark::unknown;
    int64_t abovePos = limit;  // where the lowest mark above stands
    int64_t base = limit - 64;
    for (; base >= 0; base -= 64) {
        const HeadMasks m = headMasks(data + base);
        const uint64_t marks = m.ends | m.pair | m.joining;
        const bool startsAtBase = base > 0 ? endsLine(data[base - 1]) : atFileStart;
        const uint64_t starts = m.ends << 1 | uint64_t(startsAtBase);
        if (marks == 0 && starts == 0) {
            high = m;
            continue;
        }
        // Any CR in bytes i + 3 to i + 11: spread over nine bytes, then shifted down by three.
        uint64_t crLow = m.cr, crHigh = high.cr;
        uint64_t spreadLow = crLow, spreadHigh = crHigh;
        for (int k : {1, 2, 4}) {
            spreadLow |= bitsFrom(spreadLow, spreadHigh, k);
            spreadHigh |= spreadHigh >> k;
        }
        spreadLow |= bitsFrom(crLow, crHigh, 8);
        spreadHigh |= crHigh >> 8;
        const uint64_t crNear = bitsFrom(spreadLow, spreadHigh, 3);
        const uint64_t pairHits =
            m.pair & (bitsFrom(m.cr, high.cr, 2) |
                      (bitsFrom(m.a, high.a, 2) & (bitsFrom(m.r, high.r, 11) | crNear)));
        const uint64_t wordAtOne = bitsFrom(m.a, high.a, 1) & bitsFrom(m.r, high.r, 10);
        // Each start's first mark: its carry runs up through the bytes that are no mark.
        uint64_t first = 0, firstOfWordy = 0;
        const bool reachesAbove = __builtin_add_overflow(~marks, starts, &first);
        const bool wordyReachesAbove =
            __builtin_add_overflow(~marks, starts & wordAtOne & ~m.ends, &firstOfWordy);
        int64_t best = -1;
        if (reachesAbove) {  // the highest start's first mark lies above this block
            if (above == Mark::unknown) best = base + (63 - __builtin_clzll(starts));
            if (above == Mark::end && wordyReachesAbove) best = abovePos - 1;
            if (above == Mark::pairHit || above == Mark::joining) best = abovePos;
        }
        const uint64_t hits = first & marks & (pairHits | m.joining);
        const uint64_t endHits = firstOfWordy & m.ends;
        if (best < 0 && (hits | endHits) != 0) {
            const int64_t hit = hits != 0 ? 63 - __builtin_clzll(hits) : -1;
            const int64_t endHit = endHits != 0 ? 62 - __builtin_clzll(endHits) : -1;
            best = base + std::max(hit, endHit);
        }
        if (best >= 0) return best;
        if (marks != 0) {
            const int bit = __builtin_ctzll(marks);
            abovePos = base + bit;
            above = m.ends >> bit & 1      ? Mark::end
                    : m.joining >> bit & 1 ? Mark::joining
                    : pairHits >> bit & 1  ? Mark::pairHit
                                           : Mark::pairMiss;
        }
        high = m;
    }
    // The bytes below the last whole block: the highest line that starts there, unjudged.
    for (int64_t s = base + 63; s >= 0; --s)
        if ((s > 0 ? endsLine(data[s - 1]) : atFileStart) && !endsLine(data[s])) return s;
    return -1;
}

// AVX2 candidate scan: chat 176 ms per GiB against 244 ms SSE2 and 1330 ms scalar (the whole
// reload, page-cached; the floor reader takes about 115 ms).
// byLines: judge whole lines (lastCandidateLineAvx2), for reads where most lines hold candidates
// that the bytes before them do not settle: 64 MiB of lines with runs of CRs in their word took
// 52 ms against 149 ms; ordinary chat 53 ms against 23 ms.
static int64_t lastCandidate(const uint8_t* data, int64_t limit, bool atFileStart, bool byLines) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2) return lastCandidateSse2(data, limit);
    return byLines ? lastCandidateLineAvx2(data, limit, atFileStart)
                   : lastCandidateAvx2(data, limit);
}
static constexpr bool canJudgeLines = true;
#else
static int64_t lastCandidate(const uint8_t* data, int64_t limit, bool, bool) {
    return lastCandidateScalar(data, limit);
}
static constexpr bool canJudgeLines = false;
#endif

// One open log and where the search stands in it.
struct LogReader {
    OsFile file;
    int64_t end = 0;          // the size at open, or where a short read showed the file now ends
    bool shrunk = false;      // a read came up short: the search starts again from the new end
    int64_t prefetched = -1;  // lowest offset the OS was asked to read ahead from; -1: none yet
};

// The line the search stands in: its end, and the LineHead of its part from headFrom up.
struct OpenLine {
    int64_t end = 0;
    int64_t headFrom = 0;
    LineHead head;
    bool candidate = false;  // the line holds a candidate, so its start decides it
};

// A stats line found: its bytes [begin, end) and where its values start.
struct FoundLine {
    int64_t begin = 0;
    int64_t end = 0;
    int64_t start = 0;
    const uint8_t* bytes = nullptr;  // the line in the read buffer, or null when it reaches above
};

// The buffer every read lands in, aligned, with room for the bytes kept from the read above and
// slack on both sides for whole-word loads. Kept across reloads: the program has one thread.
static uint8_t* readBuffer() {
    static std::vector<uint8_t> storage(
        size_t(slackBytes + maxReadBytes + aboveBytes + slackBytes + readAlignBytes));
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage.data()) + slackBytes;
    return storage.data() + slackBytes + (readAlignBytes - at % readAlignBytes) % readAlignBytes;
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

// Asks for the bytes below the read at from before the search reaches them: keeps the OS
// reading up to prefetchBytes ahead of the search, one read's worth at a time.
static void prefetchBelow(LogReader& log, int64_t from, int64_t readBytes) {
    if (readBytes < prefetchFromReadBytes || from == 0) return;
    const int64_t upTo = log.prefetched < 0 ? from : log.prefetched;
    const int64_t down = std::max<int64_t>(0, from - prefetchBytes);
    if (down < upTo) prefetchFileAt(log.file, down, upTo - down);
    log.prefetched = std::min(upTo, down);
}

// A read with more lines decided from their start than one per this many bytes makes the reads
// below it judge whole lines.
constexpr int64_t denseDecisionBytes = 1024;

// Searches the lines of data, the bytes [from, top) of the log, from the top down. line is the
// line holding byte top - 1 and comes back as the one holding byte from. True once the highest
// stats line is found. byLines: how to look for candidates here; set for the next read.
static bool searchRead(const uint8_t* data, int64_t from, int64_t top, OpenLine& line,
                       FoundLine& found, bool& byLines) {
    int64_t pos = top - from;  // bytes from pos up are settled; the line holds byte pos
    int64_t decided = 0;
    // A line that starts just at the top is judged by no start here: decide it from its head.
    if (line.end > top && endsLine(data[pos - 1])) line.candidate = true;
    for (;;) {
        if (line.candidate) {
            const int64_t lineEnd = lastLineEnd(data, 0, pos);
            if (lineEnd < 0) break;  // the line starts in an earlier read
            const uint8_t* const begin = data + lineEnd + 1;
            ++decided;
            if (line.end <= top && line.headFrom == line.end &&
                line.end - (from + lineEnd + 1) <= shortLineBytes) {
                int64_t start = 0;
                if (shortLineIsStats(begin, data + (line.end - from), start)) {
                    found = {from + lineEnd + 1, line.end, start, begin};
                    return true;
                }
                line = OpenLine{from + lineEnd, from + lineEnd, {}, false};
                pos = lineEnd;
                continue;
            }
            const LineHead head =
                prepend(data + lineEnd + 1, data + (line.headFrom - from), line.head);
            if (isStats(head)) {
                found = {from + lineEnd + 1, line.end, statsStart(head),
                         line.end <= top ? data + lineEnd + 1 : nullptr};
                return true;
            }
            line = OpenLine{from + lineEnd, from + lineEnd, {}, false};
            pos = lineEnd;
            continue;
        }
        const int64_t q = lastCandidate(data, pos, from == 0, byLines);
        // No candidate below: only the line cut by this read's lower edge goes on.
        const int64_t lineEnd = firstLineEnd(data, q < 0 ? 0 : q + 1, pos);
        if (lineEnd >= 0) line = OpenLine{from + lineEnd, from + lineEnd, {}, false};
        if (q < 0) break;
        pos = q;
        line.candidate = true;
    }
    line.head = prepend(data, data + (line.headFrom - from), line.head);
    line.headFrom = from;
    // Once chosen, judging lines stays for the reload: it decides few lines itself.
    byLines = byLines || (canJudgeLines && decided * denseDecisionBytes > top - from);
    return false;
}

// Finds the last stats line of the log's bytes [0, top), where the byte at top ends a line or
// top is the log's end; false when there is none or a read came up short.
static bool findLastStatsLine(LogReader& log, int64_t top, FoundLine& found) {
    uint8_t* const buffer = readBuffer();
    uint8_t above[aboveBytes];
    std::memset(above, '\n', sizeof above);  // past the end reads like a line end
    OpenLine line{top, top, {}, false};
    int64_t readBytes = firstReadBytes;
    int64_t readTop = top;  // the top of the last read
    bool byLines = false;
    while (top > 0) {
        const int64_t from =
            std::max<int64_t>(0, (top - readBytes) / readAlignBytes * readAlignBytes);
        const int64_t count = top - from;
        if (!readSpan(log, from, count, buffer)) return false;
        readTop = top;
        prefetchBelow(log, from, readBytes);
        std::memcpy(buffer + count, above, sizeof above);
        std::memcpy(above, buffer, sizeof above);  // this read's first bytes, for the next one
        if (searchRead(buffer, from, top, line, found, byLines)) return true;
        top = from;
        readBytes = std::min(readBytes * 2, maxReadBytes);
    }
    if (!line.candidate || !isStats(line.head)) return false;
    found = {0, line.end, statsStart(line.head), line.end <= readTop ? buffer : nullptr};
    return true;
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
        const int64_t count = std::min(maxReadBytes, found.end - offset);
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

// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The log is searched from its end backwards in small chunks, so a stats line near the end costs
// the same whatever the log's size, and a log without one costs one pass at memory speed; the
// result is exactly that of reading the file forwards line by line. Reads only, through os.h.
#include "chat_log.h"

#include <algorithm>
#include <cstdint>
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
// Reads start small, so a stats line at the very end costs one short read, and grow to a size
// the kernel still copies at full speed (larger single reads measured several times slower).
constexpr int64_t firstChunkBytes = 4 * 1024;
constexpr int64_t maxChunkBytes = 128 * 1024;
constexpr int64_t pieceBytes = 64 * 1024;  // reads that walk one line's bytes
// Each chunk is read this far past its end, so a word or a CR's next byte is whole in it.
constexpr int64_t lookaheadBytes = 32;
// Filler after the last byte read; it never looks like the word and ends a line like LF.
constexpr int64_t paddingBytes = 64;
constexpr int64_t maxLineUnits = INT32_MAX;  // a text's length is a 32-bit count

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

// Decides, byte by byte, whether a line is a stats line, without holding the line.
struct LineTest {
    int64_t length = 0;         // units so far, CR bytes dropped
    int64_t start = -1;         // index just past the first "] "; -1 until one is seen
    bool afterBracket = false;  // the last unit was ']'
    bool headMatches = true;    // units 1 to 10 read the word so far
    bool tailMatches = true;    // the units past the "] " read the word so far
};

// Takes one byte of the line (never its ending byte).
static void feed(LineTest& test, uint8_t byte) {
    if (byte == '\r') return;  // carriage returns are dropped wherever they stand
    const int64_t i = test.length++;
    if (test.start < 0) {
        if (i >= 1 && i <= statsWordBytes && byte != uint8_t(statsWord[i - 1]))
            test.headMatches = false;
        if (test.afterBracket && byte == ' ') test.start = i + 1;
        test.afterBracket = byte == ']';
    } else if (i - test.start < statsWordBytes && byte != uint8_t(statsWord[i - test.start])) {
        test.tailMatches = false;
    }
}

static bool isStats(const LineTest& test) {
    if (test.length > maxLineUnits) return false;
    if (test.start < 0) return test.headMatches && test.length >= 1 + statsWordBytes;
    return test.tailMatches && test.length >= test.start + statsWordBytes;
}

// Once the word after the "] " is settled, the rest of the line can't change the answer.
static bool settled(const LineTest& test) {
    return test.start >= 0 && (!test.tailMatches || test.length >= test.start + statsWordBytes);
}

// A CR before this byte stands inside its line, not in the run of CRs that ends it.
static bool joinsText(uint8_t next) {
    return !endsLine(next) && next != '\r';
}

// One open log and the chunk of it in memory.
struct LogReader {
    OsFile file;
    int64_t end = 0;      // the size at open, or where a short read showed the file now ends
    bool shrunk = false;  // a read came up short: the search starts again from the new end
    std::vector<uint8_t> chunk;
    int64_t chunkBegin = 0;  // file offset of chunk[0]
    int64_t chunkBytes = 0;  // bytes of chunk read from the file
    std::vector<uint8_t> piece;
};

// Reads count bytes at offset into buffer; a short read marks the file as shrunk to there.
static int64_t readSpan(LogReader& log, int64_t offset, int64_t count, uint8_t* buffer) {
    const int64_t got = count > 0 ? readFileAt(log.file, offset, buffer, count) : 0;
    if (got < count) {
        log.end = offset + std::max<int64_t>(got, 0);
        log.shrunk = true;
    }
    return got;
}

// The count bytes at offset, from the chunk when it holds them, else read into piece.
static const uint8_t* bytesAt(LogReader& log, int64_t offset, int64_t count) {
    if (offset >= log.chunkBegin && offset + count <= log.chunkBegin + log.chunkBytes)
        return log.chunk.data() + (offset - log.chunkBegin);
    log.piece.resize(size_t(pieceBytes));
    if (readSpan(log, offset, count, log.piece.data()) < count) return nullptr;
    return log.piece.data();
}

// Position of the highest candidate below limit in data, or -1. A candidate is where the word
// starts, or a CR followed by a byte that ends no line (the CR joins text, so the line must be
// read the slow way). data holds valid bytes or padding up to limit + lookaheadBytes.
static int64_t lastCandidateScalar(const uint8_t* data, int64_t limit) {
    for (int64_t q = limit - 1; q >= 0; --q) {
        if (data[q] == 'A' && std::memcmp(data + q, statsWord, size_t(statsWordBytes)) == 0)
            return q;
        if (data[q] == '\r' && joinsText(data[q + 1])) return q;
    }
    return -1;
}

#ifdef TALLYMOOR_X86_SEARCH
// Checks the flagged positions of a block from the highest down; -1 when none holds.
static int64_t confirmCandidate(const uint8_t* data, int64_t base, uint64_t mask) {
    while (mask != 0) {
        const int bit = 63 - __builtin_clzll(mask);
        const int64_t q = base + bit;
        if (data[q] == '\r' ? joinsText(data[q + 1])
                            : std::memcmp(data + q, statsWord, size_t(statsWordBytes)) == 0)
            return q;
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
        const int64_t q = confirmCandidate(data, base, mask);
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

__attribute__((target("avx2"))) static int64_t lastCandidateAvx2(const uint8_t* data,
                                                                 int64_t limit) {
    int64_t base = limit - 64;
    for (; base >= 0; base -= 64) {
        const __m256i low = flags32(data + base), high = flags32(data + base + 32);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_set1_epi8(-1))) continue;
        const uint64_t mask = uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
                              uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
        const int64_t q = confirmCandidate(data, base, mask);
        if (q >= 0) return q;
    }
    return lastCandidateScalar(data, base + 64);
}

static int64_t lastCandidate(const uint8_t* data, int64_t limit) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? lastCandidateAvx2(data, limit) : lastCandidateSse2(data, limit);
}
#else
static int64_t lastCandidate(const uint8_t* data, int64_t limit) {
    return lastCandidateScalar(data, limit);
}
#endif

// Offset where the line holding pos begins: just past the LF or zero byte before it, or 0.
static int64_t lineBegin(LogReader& log, int64_t pos) {
    int64_t top = pos;
    while (top > 0) {
        const int64_t from = std::max<int64_t>(0, top - pieceBytes);
        const uint8_t* bytes = bytesAt(log, from, top - from);
        if (bytes == nullptr) return -1;
        for (int64_t i = top - from - 1; i >= 0; --i)
            if (endsLine(bytes[i])) return from + i + 1;
        top = from;
    }
    return 0;
}

// Reads the line from begin; on a stats line sets lineEnd to its ending byte (or the file's
// end). False for any other line, or when a read came up short.
static bool testLine(LogReader& log, int64_t begin, LineTest& test, int64_t& lineEnd) {
    for (int64_t at = begin; at < log.end;) {
        const int64_t count = std::min(pieceBytes, log.end - at);
        const uint8_t* bytes = bytesAt(log, at, count);
        if (bytes == nullptr) return false;
        int64_t i = 0;
        for (; i < count && !settled(test); ++i) {
            if (endsLine(bytes[i])) {
                lineEnd = at + i;
                return isStats(test);
            }
            feed(test, bytes[i]);
        }
        // Most lines holding the word are chat about it: stop as soon as that is plain.
        if (settled(test) && !isStats(test)) return false;
        // A stats line: the rest only adds to its length, CRs left out.
        const uint8_t* stop = bytes + i;
        while (stop < bytes + count && !endsLine(*stop))
            ++stop;
        test.length += (stop - bytes - i) - std::count(bytes + i, stop, uint8_t('\r'));
        if (stop < bytes + count) {
            lineEnd = at + (stop - bytes);
            return isStats(test);
        }
        at += count;
    }
    lineEnd = log.end;
    return isStats(test);
}

// Finds the last stats line below log.end; false when there is none or a read came up short.
static bool findLastStatsLine(LogReader& log, int64_t& begin, int64_t& end, LineTest& found) {
    int64_t top = log.end;
    int64_t size = firstChunkBytes;
    while (top > 0) {
        const int64_t from = std::max<int64_t>(0, top - size);
        const int64_t readEnd = std::min(top + lookaheadBytes, log.end);
        log.chunk.resize(size_t(readEnd - from + paddingBytes));
        log.chunkBegin = from;
        log.chunkBytes = readSpan(log, from, readEnd - from, log.chunk.data());
        if (log.shrunk) return false;
        std::fill(log.chunk.begin() + log.chunkBytes, log.chunk.end(), uint8_t('\n'));
        int64_t next = from;  // where the search goes on below this chunk
        int64_t limit = top - from;
        while (limit > 0) {
            const int64_t q = lastCandidate(log.chunk.data(), limit);
            if (q < 0) break;
            const int64_t lineStart = lineBegin(log, from + q);
            if (lineStart < 0) return false;
            LineTest test;
            if (testLine(log, lineStart, test, end)) {
                begin = lineStart;
                found = test;
                return true;
            }
            if (log.shrunk) return false;
            // Nothing before the line's start can join it: go on from there.
            next = std::min(next, lineStart);
            limit = lineStart - from;
        }
        top = next;
        size = std::min(size * 2, maxChunkBytes);
    }
    return false;
}

// The bytes of [begin, end) without their CRs, one unit each; false when a read came up short.
static bool readLine(LogReader& log, int64_t begin, int64_t end, int64_t units, Text& line) {
    line.assign(size_t(units), u' ');
    size_t kept = 0;
    for (int64_t at = begin; at < end;) {
        const int64_t count = std::min(pieceBytes, end - at);
        const uint8_t* bytes = bytesAt(log, at, count);
        if (bytes == nullptr) return false;
        for (int64_t i = 0; i < count && kept < line.size(); ++i) {
            line[kept] = char16_t(bytes[i]);
            kept += bytes[i] != '\r';  // the next byte overwrites a CR
        }
        at += count;
    }
    return kept == line.size();
}

bool isStatsLine(const Text& line, int32_t& start) {
    start = findFrom(line, u"] ", 1) + 1;
    return compareText(slice(line, start, start + int32_t(statsWordBytes)), u"Adventurer") == 0;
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
        int64_t begin = 0, end = 0;
        LineTest test;
        Text line;
        if (findLastStatsLine(log, begin, end, test) &&
            readLine(log, begin, end, test.length, line)) {
            snapshot.keptLine = std::move(line);
            snapshot.keptStart = int32_t(test.start < 0 ? 1 : test.start);
            break;
        }
        if (!log.shrunk) break;  // no stats line: keep the one we have
    }
    closeFile(log.file);
}

// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The result is that of reading the file forwards line by line; one thread, reads through os.h.
// How: the log's tail is read in one piece and its whole lines are searched from the last up;
// when none is a stats line, the log is read from its start into the same buffer and each
// read's whole lines are searched the same way, carrying only the head of the line left open at
// a read's end. The line found is kept from the buffer, or read again and judged again.
// Why each byte is looked at a few times at most: a line is decided by its head, the units up to
// its first "] " and the ten after it, and only a line that holds the word can be a stats line.
// So the search looks at 64-byte blocks for hits, an 'A' before a 'd' or a CR, as the word
// begins. The two bytes before a hit rule most out; the nearest line end or "] " beside it
// decides the rest, and only where CRs blur those is the line decided from its head, once.
#include "chat_log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "block_mask.h"
#include "os.h"
#include "text.h"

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
// A piece of a line as units, CRs dropped, while it is compared with the kept line.
static char16_t pieceUnits[readBytes];

static bool endsLine(uint8_t byte) {
    return byte == '\n' || byte == 0;
}

// What the searches look for in the block at p (64 bytes unless said), one bit per byte (bit i
// for p[i]).
template <int size>
static inline BlockOf<size> lineEndFlags(const BlockOf<size>& block) {
    return anyOf(sameBytes(block, '\n'), sameBytes(block, 0));
}

static inline uint64_t lineEndsAt(const uint8_t* p) {
    return byteBits(lineEndFlags(loadBlock(p)));
}

static inline uint64_t crsAt(const uint8_t* p) {
    return byteBits(sameBytes(loadBlock(p), '\r'));
}

static inline uint64_t bracketsAt(const uint8_t* p) {
    return byteBits(sameBytes(loadBlock(p), ']'));
}

// Hits: an 'A' before a 'd' or a CR (reads one byte past the block). Most blocks hold no 'A', and
// for those the bytes after are not looked at.
static inline uint64_t hitsAt(const uint8_t* p) {
    const Block as = sameBytes(loadBlock(p), 'A');
    if (!anySet(as)) return 0;
    const Block next = loadBlock(p + 1);
    return byteBits(allOf(as, anyOf(sameBytes(next, 'd'), sameBytes(next, '\r'))));
}

// Marks: line ends, and ']'s before a space or a CR (a "] " may hide behind CRs). The nearest
// mostly lies within a few bytes: marks are looked for 16 bytes at a time.
constexpr int markStep = 16;

static inline uint64_t marksAt(const uint8_t* p) {
    const BlockOf<markStep> here = loadBlock<markStep>(p), next = loadBlock<markStep>(p + 1);
    const BlockOf<markStep> spaced = anyOf(sameBytes(next, ' '), sameBytes(next, '\r'));
    return byteBits(anyOf(lineEndFlags(here), allOf(sameBytes(here, ']'), spaced)));
}

// The lowest index in data [lo, hi) whose bit mask sets, or -1; loads whole blocks past hi. mask
// looks at step bytes.
template <uint64_t (*mask)(const uint8_t*), int step = 64>
static int64_t firstIn(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = lo; at < hi; at += step) {
        const uint64_t bits = mask(data + at) & bitsBelow(hi - at);
        if (bits != 0) return at + std::countr_zero(bits);
    }
    return -1;
}

// The highest index in data [lo, hi) whose bit mask sets, or -1; loads whole blocks below lo.
template <uint64_t (*mask)(const uint8_t*), int step = 64>
static int64_t lastIn(const uint8_t* data, int64_t lo, int64_t hi) {
    for (int64_t at = hi - step; at + step > lo; at -= step) {
        const uint64_t bits = mask(data + at) & ~bitsBelow(lo - at);
        if (bits != 0) return at + 63 - std::countl_zero(bits);
    }
    return -1;
}

// The CRs in data [lo, hi).
static int64_t countCrs(const uint8_t* data, int64_t lo, int64_t hi) {
    int64_t count = 0;
    for (int64_t at = lo; at < hi; at += 64) {
        const uint64_t crs = crsAt(data + at) & bitsBelow(hi - at);
        if (crs != 0) count += std::popcount(crs);
    }
    return count;
}

// What decides a line, built from its bytes as they come, CRs dropped.
struct LineHead {
    int64_t units = 0;              // units so far, up to the first "] "
    uint8_t first[headUnits] = {};  // units 0 to 10
    bool afterBracket = false;      // the last unit is a ']', and no "] " came before it
    int64_t start = -1;             // units up to the first "] ", its space included; -1: none
    int64_t wordUnits = 0;          // units after it compared with the word so far
    bool wordMatches = true;        // those read the word
};

// Adds the bytes data [at, end), which hold no line end, to head: units 0 to 10 one by one, then
// from ']' to ']' up to the first "] ", then the ten units after it. Then the line is decided.
static void feedHead(LineHead& head, const uint8_t* data, int64_t at, int64_t end) {
    while (at < end) {
        if (head.start >= 0) {
            if (!head.wordMatches || head.wordUnits == statsWordBytes) return;
            if (data[at] != '\r')
                head.wordMatches = data[at] == uint8_t(statsWord[head.wordUnits++]);
            ++at;
        } else if (data[at] == '\r') {
            ++at;
        } else if (head.units < headUnits || head.afterBracket) {
            const uint8_t unit = data[at++];
            if (head.units < headUnits) head.first[head.units] = unit;
            ++head.units;
            if (head.afterBracket && unit == ' ') head.start = head.units;
            head.afterBracket = unit == ']';
        } else {  // only the next ']' can change the line's fate
            const int64_t bracket = firstIn<bracketsAt>(data, at, end);
            const int64_t stop = bracket < 0 ? end : bracket + 1;
            head.units += (stop - at) - countCrs(data, at, stop);
            head.afterBracket = bracket >= 0;
            at = stop;
        }
    }
}

// Whether the whole line head was built from is a stats line, and where its values start.
static bool headIsStats(const LineHead& head, int64_t& start) {
    if (head.start >= 0) {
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

// Decides the line that starts at begin (its end lies before to) from its head: its values start
// just past its first "] ", or at unit 1 when it has none, and a stats line reads the word there.
static bool judgeLine(const uint8_t* data, int64_t begin, int64_t to, LineAt& line) {
    line.begin = begin;
    int64_t mark = firstIn<marksAt, markStep>(data, begin, to);
    for (; !endsLine(data[mark]); mark = firstIn<marksAt, markStep>(data, mark + 1, to)) {
        int64_t space = mark + 1;
        while (data[space] == '\r')
            ++space;
        if (data[space] != ' ') continue;  // a ']' before CRs and no space
        if (!wordAt(data + space + 1, data + to)) return false;
        line.start = (space + 1 - begin) - countCrs(data, begin, space + 1);
        line.end = firstIn<lineEndsAt>(data, space + 1, to);
        return true;
    }
    line.start = 1;
    line.end = mark;
    int64_t unitZero = begin;
    while (unitZero < mark && data[unitZero] == '\r')
        ++unitZero;
    return unitZero < mark && wordAt(data + unitZero + 1, data + mark);
}

// The byte at at, or a line end for one before from, where a line starts.
static uint8_t byteAt(const uint8_t* data, int64_t from, int64_t at) {
    return at >= from ? data[at] : '\n';
}

// Whether the hit at w is its line's word; line takes that line then. The word counts right
// after the line's first "] ", or at unit 1 when the line has none: so, by the two bytes before
// it, a hit right after a "] " is the word when no "] " lies before it in its line, one at unit 1
// when none lies after it, and any other is not. The nearest mark on that side tells, unless it
// is a ']' before a CR; that case, and CRs right before the hit, are left to the line's head.
// When the hit is not the word, line.begin is its line's start if the head was looked at, else w.
static bool judgeHit(const uint8_t* data, int64_t from, int64_t w, int64_t to, LineAt& line) {
    line.begin = w;
    const uint8_t one = byteAt(data, from, w - 1), two = byteAt(data, from, w - 2);
    const bool blurred = one == '\r' || two == '\r';
    const bool afterBracket = two == ']' && one == ' ', unitOne = endsLine(two) && !endsLine(one);
    if (!blurred && !afterBracket && !unitOne) return false;
    if (!wordAt(data + w, data + to)) return false;
    if (!blurred) {
        const int64_t mark = afterBracket
                                 ? lastIn<marksAt, markStep>(data, from, w - 2)
                                 : firstIn<marksAt, markStep>(data, w + statsWordBytes, to);
        const bool lineEnd = mark < 0 || endsLine(data[mark]);
        if (!lineEnd && data[mark + 1] == ' ') return false;  // that "] " rules the line
        if (lineEnd && afterBracket) {
            line.begin = mark < 0 ? from : mark + 1;
            line.start = (w - line.begin) - countCrs(data, line.begin, w);
            line.end = firstIn<lineEndsAt>(data, w, to);
            return true;
        }
        if (lineEnd) {
            line = {w - 1, mark, 1};
            return true;
        }
    }
    const int64_t before = lastIn<lineEndsAt>(data, from, w);
    return judgeLine(data, before < 0 ? from : before + 1, to, line);
}

// The last stats line among the whole lines of data [from, to): a line starts at from, and
// data[to - 1] ends one. The hits of each block are taken from the top down, so the first stats
// line found is the last; a line decided is not looked at again.
static bool lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to, LineAt& line) {
    int64_t below = to;  // hits from here on lie in lines decided
    for (int64_t block = (to - 1) / 64 * 64; to > from && block + 64 > from; block -= 64) {
        uint64_t hits = hitsAt(data + block) & ~bitsBelow(from - block);
        while (hits != 0) {
            const int bit = 63 - std::countl_zero(hits);
            hits ^= uint64_t(1) << bit;
            if (block + bit >= below) continue;
            if (judgeHit(data, from, block + bit, to, line)) return true;
            below = line.begin;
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
        const int64_t first = firstIn<lineEndsAt>(buffer, 0, count);
        if (first < 0) {
            feedHead(open, buffer, 0, count);
            continue;
        }
        feedHead(open, buffer, 0, first);
        if (int64_t start = 0; headIsStats(open, start))
            found = {openBegin, at + first, start, nullptr};
        const int64_t lastEnd = lastIn<lineEndsAt>(buffer, first, count);
        if (LineAt line; lastStatsLineIn(buffer, first + 1, lastEnd + 1, line))
            found = foundIn(line, at, false);
        if (last) return;
        open = LineHead();
        openBegin = at + lastEnd + 1;
        feedHead(open, buffer, lastEnd + 1, count);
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
    end = from + got;    // a short read: the log now ends there
    buffer[got] = '\n';  // the log's end ends its last line
    const int64_t first = from == 0 ? -1 : firstIn<lineEndsAt>(buffer, 0, got);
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

// Takes count bytes of a line, CRs dropped: while kept reads the same from unit at on they are
// only compared, a piece at a time; from the first piece that differs on, fresh (reserved for
// units) holds the line.
static void takeUnits(const uint8_t* bytes, int64_t count, const Text& kept, size_t& at, bool& same,
                      Text& fresh, int64_t units) {
    size_t taken = 0;
    for (const uint8_t* const end = bytes + count; bytes < end;) {
        const void* const cr = std::memchr(bytes, '\r', size_t(end - bytes));
        const uint8_t* const stop = cr ? static_cast<const uint8_t*>(cr) : end;
        for (; bytes < stop; ++bytes)
            pieceUnits[taken++] = char16_t(*bytes);
        bytes = stop + (cr != nullptr);
    }
    if (same && (kept.size() - at < taken ||
                 std::memcmp(&kept[at], pieceUnits, taken * sizeof(char16_t)) != 0)) {
        same = false;
        fresh.reserve(size_t(units));
        fresh.assign(kept, 0, at);
    }
    if (!same) fresh.append(pieceUnits, taken);
    at += taken;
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
            if (firstIn<lineEndsAt>(buffer, 0, count) >= 0) return Kept::changed;
            feedHead(head, buffer, 0, count);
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

Text chatLogFolder(const Text& profileFolder) {
    return concat(profileFolder, logFolderTail);
}

void reload(StatSnapshot& snapshot, const Text& profileFolder) {
    reloadFolder(snapshot, chatLogFolder(profileFolder));
}

void reloadFolder(StatSnapshot& snapshot, const Text& folder) {
    OsFile file;
    try {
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

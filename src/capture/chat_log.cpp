// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The result is that of reading the file forwards line by line (tests/support/forward_read.h);
// this file does the reading through os.h, and stats_scan.h, whose words it uses, decides the
// lines. It reads the log's tail in one piece and asks the scanner for the last stats line of
// its whole lines. Only when the tail holds none is the log read from its start, a piece at a
// time, with the line left open at each piece's end carried into the next. A line found in the
// tail is kept from the buffer; one found further up is read again to be kept, and judged again.
#include "chat_log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "os.h"
#include "stats_scan.h"
#include "text.h"

static const Text logFolderTail =
    u"\\appdata\\roaming\\portalarium\\SHROUD OF THE AVATAR\\chatlogs";
// Forward reads of 128 KiB stay in the processor's cache while they are scanned, which larger
// and smaller reads measured slower (docs/benchmarks.md). The tail is one read, so a stats line
// near the log's end costs one read however long the log is.
constexpr int64_t readBytes = chatLogReadBytes;
constexpr int64_t tailBytes = chatLogTailBytes;
// The room on each side of a read: the scanner loads a little past its range, and 4 KiB keeps
// every read but the keeping's aligned to the page.
constexpr int64_t roomBytes = 4096;
static_assert(roomBytes >= scanRoomBytes);
// A line that changes between its finding and its keeping gets one more reading; after that the
// reload keeps what it had, so a writer that keeps rewriting it can not hold the board up.
constexpr int readingsMax = 2;

// Where the reads land. Invariants: piece() has roomBytes of room on each side and holds up to
// tailBytes (plus the line end the reader puts after the log's last byte); units holds one read's
// units, for comparing a line with the kept one.
struct ReadBuffer {
    alignas(4096) uint8_t storage[roomBytes + tailBytes + roomBytes];
    char16_t units[readBytes];
    uint8_t* piece() { return storage + roomBytes; }
};

// A stats line the reader found: where it lies in the log, and whether the buffer holds it.
struct FoundLine {
    StatsLineAt at;          // its place in the log
    bool inBuffer = false;   // the buffer holds its bytes, so it is kept without a second read
    int64_t bufferFrom = 0;  // then: the log offset of the buffer's first byte
};

// Reads the log's bytes [0, limit) forwards, a piece at a time, and gives the last stats line.
// A read that comes up short ends the log there.
static void lastStatsLineForwards(const OsFile& file, int64_t limit, ReadBuffer& buffer,
                                  FoundLine& found) {
    ForwardScan scan;
    for (int64_t at = 0; at < limit; at += readBytes) {
        const int64_t wanted = std::min(readBytes, limit - at);
        const int64_t count = std::max<int64_t>(0, readFileAt(file, at, buffer.piece(), wanted));
        const bool last = count < wanted || at + wanted == limit;
        // The buffer's bytes are overwritten by the next read: a line found here is read again.
        scanPiece(scan, buffer.piece(), count, last, [&](const StatsLineAt& line, const uint8_t*) {
            found = {line, false, 0};
        });
        if (last) return;
    }
}

// Finds the log's last stats line: among the whole lines of its tail, else by reading the log
// forwards up to the tail's first whole line. False when there is none.
static bool findLastStatsLine(const OsFile& file, ReadBuffer& buffer, FoundLine& found) {
    uint8_t* const piece = buffer.piece();
    const int64_t size = file.size;  // what the game appends meanwhile waits for the next reload
    const int64_t from =
        size > tailBytes ? (size - tailBytes + readBytes - 1) / readBytes * readBytes : 0;
    const int64_t got = size > from ? readFileAt(file, from, piece, size - from) : 0;
    if (got <= 0 && size > from) {  // the log shrank below its tail: read what is left of it
        lastStatsLineForwards(file, from, buffer, found);
        return found.at.begin >= 0;
    }
    piece[got] = '\n';  // the log's end (a short read's end, when it shrank) ends its last line
    // A tail that starts inside the log starts with a line opened above it.
    const int64_t firstEnd = from == 0 ? -1 : firstLineEndIn(piece, 0, got);
    if (from == 0 || firstEnd >= 0) {
        if (StatsLineAt line; lastStatsLineIn(piece, firstEnd + 1, got + 1, line)) {
            found = {{from + line.begin, from + line.end, line.start}, true, from};
            return true;
        }
        if (from == 0) return false;
    }
    lastStatsLineForwards(file, firstEnd < 0 ? from + got : from + firstEnd + 1, buffer, found);
    return found.at.begin >= 0;
}

// The kept line's new text, taken a piece at a time: while the pieces read as the kept line
// does from its start, they are only compared; from the first piece that differs on, the text
// is built aside in fresh, and only a finished one replaces the kept line.
struct LineTaking {
    const Text& kept;  // the line the snapshot keeps now
    size_t lineBytes;  // the new line's bytes: its units at most, as CRs are dropped
    size_t units = 0;  // the units taken so far
    bool same = true;  // they all read as the kept line's first units
    Text fresh;        // the text so far, once a piece differed
};

// Takes the units of the line's next piece, bytes [0, count); units is room for them.
static void takePiece(LineTaking& taking, const uint8_t* bytes, int64_t count, char16_t* units) {
    const auto taken = size_t(unitsOf(bytes, count, units));
    const Text& kept = taking.kept;
    if (taking.same &&
        (kept.size() - taking.units < taken ||
         std::memcmp(kept.data() + taking.units, units, taken * sizeof(char16_t)) != 0)) {
        taking.same = false;
        taking.fresh.reserve(taking.lineBytes);
        taking.fresh.assign(kept, 0, taking.units);
    }
    if (!taking.same) taking.fresh.append(units, taken);
    taking.units += taken;
}

enum class Kept { yes, no, changed };

// Makes the snapshot keep the line found, from the buffer, or read again a piece at a time and
// judged again on the way. no: the line is too long for a text. changed: it is no longer that
// stats line.
static Kept keepLine(const OsFile& file, const FoundLine& found, ReadBuffer& buffer,
                     StatSnapshot& snapshot) {
    const int64_t lineBytes = found.at.end - found.at.begin;
    if (lineBytes > chatLogLineUnitsMax) return Kept::no;  // known before anything is reserved
    LineHead head;
    LineTaking taking{snapshot.keptLine, size_t(lineBytes), 0, true, Text()};
    for (int64_t offset = found.at.begin; offset < found.at.end;) {
        const int64_t count = std::min(readBytes, found.at.end - offset);
        const uint8_t* piece = buffer.piece() + (offset - found.bufferFrom);
        if (!found.inBuffer) {
            piece = buffer.piece();
            if (readFileAt(file, offset, buffer.piece(), count) != count) return Kept::changed;
            // A line end written into the line since it was found would end it early.
            if (firstLineEndIn(piece, 0, count) >= 0) return Kept::changed;
            feedHead(head, piece, count);
        }
        takePiece(taking, piece, count, buffer.units);
        offset += count;
    }
    int64_t start = 0;
    if (!found.inBuffer && (!headIsStats(head, start) || start != found.at.start))
        return Kept::changed;
    Text& kept = snapshot.keptLine;
    if (!taking.same) {
        kept = std::move(taking.fresh);
    } else if (taking.units < kept.size()) {
        // The new line is the start of the kept one: a far shorter one lets the old room go.
        if (kept.capacity() / 2 > taking.units) {
            Text(kept, 0, taking.units).swap(kept);
        } else {
            kept.resize(taking.units);
        }
    }
    snapshot.keptStart = int32_t(found.at.start);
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
    // Kept across reloads, which run on the board's one thread: 1 MiB each time would cost more
    // than finding a line near the end.
    static ReadBuffer buffer;
    OsFile file;
    try {
        std::vector<Text> names;
        listFolder(folder, names);  // a missing folder lists nothing: logName stays as it was
        takeLogName(snapshot, names);
        if (!openFile(concat(concat(folder, u"\\"), snapshot.logName), file))
            return;  // no such file, or not a file: keep the line we have
        for (int reading = 0; reading < readingsMax; ++reading) {
            FoundLine found;
            if (!findLastStatsLine(file, buffer, found)) break;  // none: keep the one we have
            if (keepLine(file, found, buffer, snapshot) != Kept::changed) break;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the listing or the line: keep what we have, as for a line we can't use.
    }
    closeFile(file);
}

// Reads the line at again, a piece at a time, into text; false when it is too long for a text or
// is no longer that stats line.
static bool readLineAgain(const OsFile& file, const StatsLineAt& at, ReadBuffer& buffer,
                          Text& text) {
    if (at.end - at.begin > chatLogLineUnitsMax) return false;
    uint8_t* const piece = buffer.piece();
    LineHead head;
    text.clear();
    for (int64_t offset = at.begin; offset < at.end; offset += readBytes) {
        const int64_t count = std::min(readBytes, at.end - offset);
        if (readFileAt(file, offset, piece, count) != count) return false;
        if (firstLineEndIn(piece, 0, count) >= 0) return false;
        feedHead(head, piece, count);
        appendUnits(text, piece, count);
    }
    int64_t start = 0;
    return headIsStats(head, start) && start == at.start;
}

void forEachStatsLine(const OsFile& file,
                      const std::function<void(const Text& line, int32_t start)>& found) {
    // One buffer scans the pieces and another reads again the lines that span pieces, as those
    // are reported while their last piece is still being scanned.
    const auto pieces = std::make_unique<ReadBuffer>();
    const auto again = std::make_unique<ReadBuffer>();
    ForwardScan scan;
    Text line;
    const auto take = [&](const StatsLineAt& at, const uint8_t* bytes) {
        if (bytes == nullptr) {
            if (!readLineAgain(file, at, *again, line)) return;
        } else {
            if (at.end - at.begin > chatLogLineUnitsMax) return;
            line.clear();
            appendUnits(line, bytes, at.end - at.begin);
        }
        found(line, int32_t(at.start));
    };
    for (int64_t at = 0; at < file.size; at += readBytes) {
        const int64_t wanted = std::min(readBytes, file.size - at);
        const int64_t count = std::max<int64_t>(0, readFileAt(file, at, pieces->piece(), wanted));
        const bool last = count < wanted || at + wanted == file.size;
        scanPiece(scan, pieces->piece(), count, last, take);
        if (last) return;
    }
}

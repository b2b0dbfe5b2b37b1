// chat_log.cpp - reload: takes the chat log listed last and keeps its last stats line.
// The result is that of reading the file forwards line by line (tests/support/forward_read.h).
// This file does the reading, through os.h; stats_scan.h decides the lines, and its words (line
// end, unit, start, head, hit, mark) are used here as it defines them. The reader's own words:
// - The tail is the log's last bytes, from a multiple of the read size at least chatLogTailBytes
//   before the log's end (the whole log when it is shorter). It is read in one piece.
// - A piece is what one read brings into the buffer; the open line is the line a piece ends in.
// - Keeping a line is making the snapshot hold its text and start: from the buffer when the
//   buffer still holds the line, else by reading it again, when it is judged again too.
// The flow: the tail is read and the scanner gives the last stats line of its whole lines. Only
// when it holds none is the log read from its start, a piece at a time, up to the tail's first
// whole line, the open line carried from piece to piece. The line found is then kept.
#include "chat_log.h"

#include <algorithm>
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
    if (taking.same && !holdsUnitsAt(kept, taking.units, units, taken)) {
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

ForwardReading::ForwardReading(int64_t bytesPerRead)
    : pieceBytes(bytesPerRead),
      piece(size_t(scanRoomBytes + bytesPerRead + scanRoomBytes)),
      again(size_t(scanRoomBytes + bytesPerRead + scanRoomBytes)) {}

void forEachStatsLine(const OsFile& file, ForwardReading& reading, const StatsLineText& found) {
    // One buffer scans the pieces and another reads again the lines that span pieces, as those
    // are reported while their last piece is still being scanned.
    const int64_t pieceBytes = reading.pieceBytes;
    uint8_t* const piece = reading.piece.data() + scanRoomBytes;
    uint8_t* const again = reading.again.data() + scanRoomBytes;
    Text& line = reading.line;
    ForwardScan scan;
    const auto take = [&](const StatsLineAt& at, const uint8_t* bytes) {
        if (at.end - at.begin > chatLogLineUnitsMax) return;
        line.clear();
        if (bytes != nullptr) {
            appendUnits(line, bytes, at.end - at.begin);
        } else {
            // The line is read again and decided again: it may have changed since its pieces.
            LineHead head;
            for (int64_t offset = at.begin; offset < at.end; offset += pieceBytes) {
                const int64_t count = std::min(pieceBytes, at.end - offset);
                if (readFileAt(file, offset, again, count) != count) return;
                if (firstLineEndIn(again, 0, count) >= 0) return;
                feedHead(head, again, count);
                appendUnits(line, again, count);
            }
            if (int64_t start = 0; !headIsStats(head, start) || start != at.start) return;
        }
        found(line, int32_t(at.start));
    };
    for (int64_t at = 0; at < file.size; at += pieceBytes) {
        const int64_t wanted = std::min(pieceBytes, file.size - at);
        const int64_t count = std::max<int64_t>(0, readFileAt(file, at, piece, wanted));
        const bool last = count < wanted || at + wanted == file.size;
        scanPiece(scan, piece, count, last, take);
        if (last) return;
    }
}

void forEachStatsLine(const OsFile& file, const StatsLineText& found) {
    ForwardReading reading;
    forEachStatsLine(file, reading, found);
}

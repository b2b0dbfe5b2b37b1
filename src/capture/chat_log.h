// chat_log.h - finds the chat log the game is writing and keeps its last stats line.
// Lists the profile's chat-log folder, takes the entry listed last, and reads that file.
// Reads only; every failure is silent and leaves the snapshot as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "os.h"
#include "snapshot.h"

// How reload reads a log, for the tests that place lines across the edges of its reads: first
// the tail, from the lowest multiple of chatLogReadBytes at or above the log's size minus
// chatLogTailBytes (from the start in a shorter log) to the end, in one read; then, when the
// tail's whole lines hold no stats line, the log from its start in reads of chatLogReadBytes.
constexpr int64_t chatLogReadBytes = 128 * 1024;
constexpr int64_t chatLogTailBytes = 1024 * 1024;

// The longest line a text holds: its positions are 32-bit counts. A stats line of more bytes is
// not kept, known from its length before anything is reserved (whatever CRs it holds).
constexpr int64_t chatLogLineUnitsMax = INT32_MAX;

// Sets logName to the last entry of the chat-log folder under profileFolder, then keptLine and
// keptStart to the last stats line of that file. A missing folder, an unreadable file, a log
// without a stats line, or one whose last stats line is too long to hold or to allocate, keeps
// what the snapshot already held (logName aside). Never throws.
void reload(StatSnapshot& snapshot, const Text& profileFolder);

// The folder the game writes its chat logs to under a profile folder: profileFolder followed by
// "\appdata\roaming\portalarium\SHROUD OF THE AVATAR\chatlogs". reload reads that folder.
Text chatLogFolder(const Text& profileFolder);

// reload of a chat-log folder named outright, for the systems where the game keeps it elsewhere.
void reloadFolder(StatSnapshot& snapshot, const Text& logFolder);

// What a forward reading reads into, made once by a caller that reads many logs, so that its
// buffers are not made and zeroed afresh for each one: a piece of pieceBytes with the scanner's
// room on each side, one as large for a line that spans pieces and is read again, and the line
// handed out.
struct ForwardReading {
    explicit ForwardReading(int64_t bytesPerRead = chatLogReadBytes);
    int64_t pieceBytes;
    std::vector<uint8_t> piece;
    std::vector<uint8_t> again;
    Text line;
};

// Calls found for every stats line of the open file, in order, with the line's text (CRs
// dropped) and its start (keptStart), reading the file from its start to the size it had when
// opened, a piece at a time: memory holds one piece and the line handed out, never the log. A
// line longer than chatLogLineUnitsMax, or one that changes while it is read, is passed over.
// found may take the line's text (swap it away): the next line's is written afresh. Throws
// bad_alloc when a line's text can not be had.
using StatsLineText = std::function<void(Text& line, int32_t start)>;
void forEachStatsLine(const OsFile& file, ForwardReading& reading, const StatsLineText& found);
// The same with a reading of its own, in reads of chatLogReadBytes.
void forEachStatsLine(const OsFile& file, const StatsLineText& found);

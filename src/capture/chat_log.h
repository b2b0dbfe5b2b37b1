// chat_log.h - finds the chat log the game is writing and keeps its last stats line.
// Lists the profile's chat-log folder, takes the entry listed last, and reads that file.
// Reads only; every failure is silent and leaves the snapshot as it was.
#pragma once

#include "snapshot.h"

// Sets logName to the last entry of the chat-log folder under profileFolder, then keptLine and
// keptStart to the last stats line of that file. A missing folder, an unreadable file or a log
// without a stats line keeps what the snapshot already held.
void reload(StatSnapshot& snapshot, const Text& profileFolder);

// True when line is a stats line: the ten units after its first "] " (or units 1 to 10 when it
// has none) read "Adventurer". start receives the index just past the "] " (1 without one).
bool isStatsLine(const Text& line, int32_t& start);

// chat_log.h - finds the chat log the game is writing and keeps its last stats line.
// Lists the profile's chat-log folder, takes the entry listed last, and reads that file.
// Reads only; every failure is silent and leaves the snapshot as it was.
#pragma once

#include "snapshot.h"

// Sets logName to the last entry of the chat-log folder under profileFolder, then keptLine and
// keptStart to the last stats line of that file. A missing folder, an unreadable file or a log
// without a stats line keeps what the snapshot already held.
void reload(StatSnapshot& snapshot, const Text& profileFolder);

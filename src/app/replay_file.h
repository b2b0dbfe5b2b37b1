// replay_file.h - the replay tool's one write: its png command's file, created or replaced whole.
// replay_file_posix.cpp opens the path as Linux spells it; replay_file_win32.cpp goes through the
// wide-character API, so any name works. The board itself writes nothing, so this is no OS
// service (os.h) but the replay tool's own.
#pragma once

#include <string_view>

#include "text.h"

// Creates or replaces the file at path with bytes. False when it can't be written.
bool writeFile(const Text& path, std::string_view bytes);

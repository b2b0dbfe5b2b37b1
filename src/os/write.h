// write.h - the few writes the history program makes: a file written whole, a folder of the
// player's documents, and whether a path lies in a given folder. The board writes nothing, so
// these are no part of os.h; write_posix.cpp and write_win32.cpp supply every function here.
// A file is written under a new name in its own folder and renamed over its name only when all
// of it is written, so a failed run leaves the old file, or none, and never half of one.
#pragma once

#include <cstdint>
#include <string_view>

#include "text.h"

// A file being written: the handle of its new name, and both names.
struct OutFile {
    intptr_t handle = -1;
    Text path;     // the name it gets when committed
    Text newPath;  // the name it is written under until then
    bool failed = false;
};

// Starts the file that is to replace path (a path as the OS spells it, relative to the working
// folder or whole). False when its folder can't be written; nothing is left behind then.
bool startOutFile(const Text& path, OutFile& file);

// Adds bytes to the file; a failed write is remembered and makes the commit fail.
void writeOut(OutFile& file, std::string_view bytes);

// Closes the file and renames it over path. False, and nothing left behind, when any write or
// the rename failed.
bool commitOutFile(OutFile& file);

// Closes and removes the file without touching path.
void abandonOutFile(OutFile& file);

// True when the folder that would hold the file at path is folder itself or lies inside it, as
// the file system resolves both (links, case, "..", 8.3 names). False when either can't be found.
bool pathInFolder(const Text& path, const Text& folder);

// The player's documents folder (on Windows the known folder Documents); an empty text where
// there is none or the OS has no such folder.
Text documentsFolder();

// Makes the folder when it is missing; true when it stands afterwards.
bool makeFolder(const Text& path);

// Console output shows UTF-8 as such (on Windows the console's code page; elsewhere nothing).
void useUtf8Console();

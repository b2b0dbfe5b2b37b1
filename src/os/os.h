// os.h - the operating-system seam: files, folders, environment, arguments, clocks.
// One back end per OS, chosen at build time:
//   os_win32.cpp, clock_win32.cpp   Windows.
//   os_posix.cpp, clock_posix.cpp   Linux, standing in for Windows and behaving as it would.
//   clock_sim.cpp                   the replay tool's simulated clock (clock_sim.h), in place of
//                                   the OS clock.
// Each OS back end supplies every function below (lookAgain only os_posix.cpp: Windows programs
// never search for the chat-log folder); a clock supplies tickCount and sleepMs. The
// fatal-fault report is fault.h: fault_win32.cpp or fault_posix.cpp install it, and the common
// fault_text.cpp gives its messages. There is no other common code: what is the same on every OS
// (text operations) lives in base/.
// Paths are texts spelt as on Windows: "\" and "/" both separate, names match without regard to
// case, "c:\..." names a drive. Nothing here writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text.h"

// The entry names of a folder in the order the file system lists them (on Windows, as
// FindFirstFile/FindNextFile give them; "." and ".." included where listed). False when the
// folder is missing, not a folder or unreadable; names is then left empty.
bool listFolder(const Text& path, std::vector<Text>& names);

// A look at a path that the next look at it repeats cheaply. The caller sets path; found and
// folder tell what the last look saw; the other fields are the back end's own record of it.
struct PathLook {
    Text path;
    bool found = false;   // the whole path named an entry
    bool folder = false;  // and that entry is a folder
    std::string reached;  // the deepest entry on the way that existed, as the OS spells it
    int64_t stamp[4] = {-1, -1, -1, -1};  // its device, inode and modification time (s, ns)
    bool settled = false;                 // the stamp was old enough to tell a later change
};

// Looks at look.path again, its names matched without regard to case. True at the first look
// and whenever something on the way changed, found and folder then set anew; false when
// nothing did, which costs one stat. Changes within a second of a look are looked at again.
bool lookAgain(PathLook& look);

// An open file: its handle and its size in bytes when it was opened.
struct OsFile {
    intptr_t handle = -1;
    int64_t size = 0;
};

// Opens a regular file to read as bytes, sharing it so the game can go on writing, renaming and
// deleting it. Never blocks. False for a folder, a device, a pipe or a file that can't be opened.
bool openFile(const Text& path, OsFile& file);

// Reads up to count bytes at offset; gives the number read, 0 at the end of the file or on error.
int64_t readFileAt(const OsFile& file, int64_t offset, void* buffer, int64_t count);

// Closes the file; safe to call on a file that failed to open.
void closeFile(OsFile& file);

// The value of an environment variable; false when it is unset.
bool environmentVariable(const char* name, Text& value);

// The profile folder as the board reads it: USERPROFILE, or what Windows would set it to; an
// empty text when there is none.
Text profileFolderFromEnvironment();

// The Windows folder the system reports for itself: on Windows GetSystemWindowsDirectory's,
// never a folder of the user's own as on a Remote Desktop host; here the Wine prefix's,
// "C:\windows". An empty text when there is none.
Text systemWindowsFolder();

// The bytes of the whole font file of the TrueType face the system serves for faceName: on
// Windows the one GDI makes for that name (under Wine without a font of the name, its fontconfig
// match); here Wine's own font of that name from Debian's fonts-wine, /usr/share/wine/fonts/
// with the name in lower case and ".ttf". False, bytes empty, when there is none.
bool systemFontFile(const Text& faceName, std::vector<unsigned char>& bytes);

// The program's arguments after its name, as the OS spells them (wide on Windows, UTF-8 here).
std::vector<Text> commandLineArguments(int argc, char** argv);

// Standard input and output carry bytes unchanged (no CR LF translation on Windows).
void useBinaryStandardStreams();

// Makes the folder that holds the running executable the working folder.
void enterProgramFolder();

// Raises the system timer resolution to 1 ms for the rest of the run.
void useFineTimer();

// Milliseconds since system start, wrapping, read as a signed 32-bit value.
int32_t tickCount();

// Sleeps for ms milliseconds.
void sleepMs(int32_t ms);

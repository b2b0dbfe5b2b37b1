// log_folder.h - where the game writes its chat logs on this system, found by one set of rules
// that every program of the project shares, so that each reads the same folder.
// On Windows it is the folder under the profile (USERPROFILE), as the game puts it. On Linux it
// is the first of these that exists, each place's names matched without regard to case:
//   1. the folder under USERPROFILE, when that is set (taken whether or not it exists yet);
//   2. the native client's: $XDG_CONFIG_HOME (else ~/.config), then
//      "Portalarium/Shroud of the Avatar/ChatLogs";
//   3. the one in the Proton prefix of the game (Steam app 326160) in each Steam library: the
//      Steam roots ~/.steam/steam, ~/.local/share/Steam and Flatpak Steam's
//      ~/.var/app/com.valvesoftware.Steam/.steam/steam, then the libraries that each root's
//      steamapps/libraryfolders.vdf lists, in that order;
//   4. the one in the user folder of the Wine prefix ($WINEPREFIX, else ~/.wine).
// Reads only. A path read from a library list is only ever a folder to look in.
#pragma once

#include <string_view>
#include <vector>

#include "os.h"
#include "text.h"

// A search for the folder that goes on while none exists: what each place looked like at the
// last look, so that the next look costs one stat per place where nothing changed on the way.
// A program makes one (LogFolderSearch{}) and hands it to every look; its fields are the
// search's own.
struct LogFolderSearch {
    PathLook native;                      // the native client's folder
    std::vector<PathLook> libraryLists;   // each Steam root's libraryfolders.vdf
    std::vector<Text> libraries;          // every Steam library named so far, roots first
    std::vector<PathLook> protonFolders;  // the game's folder in each of libraries, in step
    PathLook wine;                        // the folder in the Wine prefix's user folder
};

// The chat-log folder, spelt as every path here (os.h), as soon as one of the places above
// exists; an empty text while none does. Looking again with the same search finds a folder made
// since. A folder it gives is read by reloadFolder (chat_log.h); once one is given, a program
// keeps it for its run and looks no more.
Text findLogFolder(LogFolderSearch& search);

// The library folders a Steam libraryfolders.vdf lists: each "path" value of a library's
// block, in the file's order, unescaped as Valve's KeyValues text escapes them. Only absolute
// paths are kept; anything the text holds besides (#include, #base, conditions) is ignored.
std::vector<Text> steamLibraryFolders(std::string_view vdf);

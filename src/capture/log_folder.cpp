// log_folder.cpp - the search for the chat-log folder: the places of log_folder.h, looked at in
// their order through the OS services, which match names without regard to case.
// While no place exists, each look costs a stat per place and a read of a Steam library list
// only when that list has changed. Does not follow Steam's old library lists' #include lines.
#include "log_folder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "chat_log.h"

// The words of a Steam library list: a key is followed by its value, a quoted or bare word, or
// by a block, "{" to its "}". A library's block sits in the list's one top-level block.
static constexpr int32_t libraryBlockDepth = 2;
static constexpr const char16_t* libraryPathKey = u"PATH";

#ifndef _WIN32
// A real list is a few kilobytes; a larger file is read only this far.
static constexpr int64_t libraryListBytesMax = 1024 * 1024;
static constexpr const char16_t* configDefault = u"/.config";
static constexpr const char16_t* nativeFolderTail = u"/Portalarium/Shroud of the Avatar/ChatLogs";
static constexpr const char16_t* steamRoots[] = {
    u"/.steam/steam",
    u"/.local/share/Steam",
    u"/.var/app/com.valvesoftware.Steam/.steam/steam",
};
static constexpr const char16_t* libraryListTail = u"/steamapps/libraryfolders.vdf";
// Proton gives the game's Windows profile to a user of this name in the game's own prefix.
static constexpr const char16_t* protonProfileTail =
    u"/steamapps/compatdata/326160/pfx/drive_c/users/steamuser";
#endif

static bool isSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\v' ||
           byte == '\f';
}

// A quoted word's escapes, as Valve's KeyValues text writes them; any other "\" is kept.
static char unescaped(char byte) {
    switch (byte) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case 'b':
            return '\b';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'a':
            return '\a';
        case '\\':
        case '?':
        case '\'':
        case '"':
            return byte;
        default:
            return 0;
    }
}

// The next word of the list at at: "{", "}", or a quoted or bare word, set in word. False at
// the end of the text, or at a quoted word the text ends inside of.
static bool nextWord(std::string_view text, size_t& at, std::string& word, bool& quoted) {
    word.clear();
    quoted = false;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            ++at;
        } else if (text.substr(at, 2) == "//") {
            const size_t end = text.find('\n', at);
            at = end == std::string_view::npos ? text.size() : end;
        } else {
            break;
        }
    }
    if (at >= text.size()) return false;
    if (text[at] == '{' || text[at] == '}') {
        word = text[at++];
        return true;
    }
    if (text[at] == '"') {
        quoted = true;
        for (++at; at < text.size(); ++at) {
            if (text[at] == '"') {
                ++at;
                return true;
            }
            if (text[at] == '\\' && at + 1 < text.size() && unescaped(text[at + 1]) != 0) {
                word += unescaped(text[++at]);
            } else {
                word += text[at];
            }
        }
        return false;  // the text ends inside the word: it is not taken
    }
    while (at < text.size() && !isSpace(text[at]) && text[at] != '{' && text[at] != '}' &&
           text[at] != '"')
        word += text[at++];
    return true;
}

static bool allDigits(const std::string& word) {
    if (word.empty()) return false;
    for (const char byte : word)
        if (byte < '0' || byte > '9') return false;
    return true;
}

std::vector<Text> steamLibraryFolders(std::string_view vdf) {
    std::vector<Text> folders;
    int32_t depth = 0;
    bool keyPending = false;
    std::string key;
    std::string word;
    bool quoted = false;
    size_t at = 0;
    while (nextWord(vdf, at, word, quoted)) {
        if (!quoted && (word == "{" || word == "}")) {
            if (word == "{") ++depth;
            if (word == "}" && depth > 0) --depth;
            keyPending = false;
            continue;
        }
        // A bare word in brackets after a value is a platform condition, which no value here has.
        if (!quoted && !keyPending && !word.empty() && word[0] == '[') continue;
        if (!keyPending) {
            key = word;
            keyPending = true;
            continue;
        }
        keyPending = false;
        // Keys match without regard to case. Steam lists each library as a block with its path
        // since 2021, and before that as a numbered value of the top-level block.
        const bool library = (depth == libraryBlockDepth &&
                              compareText(upperCase(utf8ToText(key)), libraryPathKey) == 0) ||
                             (depth == libraryBlockDepth - 1 && allDigits(key));
        if (!library || word.empty() || word[0] != '/') continue;
        while (word.size() > 1 && word.back() == '/')
            word.pop_back();
        folders.push_back(utf8ToText(word));
    }
    return folders;
}

#ifndef _WIN32
static void freshLook(PathLook& look, const Text& path) {
    look = PathLook();
    look.path = path;
}

// Whether the place at path is a folder now; a place whose path changed is looked at afresh.
static bool placeIsFolder(PathLook& look, const Text& path) {
    if (compareText(look.path, path) != 0) freshLook(look, path);
    lookAgain(look);
    return look.found && look.folder;
}

static std::string fileBytes(const Text& path) {
    std::string bytes;
    OsFile file;
    if (!openFile(path, file)) return bytes;  // gone since the look: no libraries from it
    bytes.resize(size_t(std::min(file.size, libraryListBytesMax)));
    bytes.resize(size_t(readFileAt(file, 0, bytes.data(), int64_t(bytes.size()))));
    closeFile(file);
    return bytes;
}

static void addLibrary(LogFolderSearch& search, const Text& library) {
    for (const Text& known : search.libraries)
        if (compareText(known, library) == 0) return;
    search.libraries.push_back(library);
}

// Reads again each root's library list that changed since the last look, adding what it names.
static void updateLibraries(LogFolderSearch& search, const Text& home) {
    constexpr size_t rootCount = std::size(steamRoots);
    search.libraryLists.resize(rootCount);
    for (size_t i = 0; i < rootCount; ++i)
        addLibrary(search, concat(home, steamRoots[i]));
    for (size_t i = 0; i < rootCount; ++i) {
        PathLook& list = search.libraryLists[i];
        const Text path = concat(concat(home, steamRoots[i]), libraryListTail);
        if (compareText(list.path, path) != 0) freshLook(list, path);
        if (!lookAgain(list) || !list.found || list.folder) continue;
        for (const Text& library : steamLibraryFolders(fileBytes(path)))
            addLibrary(search, library);
    }
}
#endif

Text findLogFolder(LogFolderSearch& search) {
#ifdef _WIN32
    // Windows gives every program USERPROFILE, and the game writes under it alone.
    static_cast<void>(search);
    return chatLogFolder(profileFolderFromEnvironment());
#else
    Text profile;
    if (environmentVariable("USERPROFILE", profile)) return chatLogFolder(profile);
    Text home;
    environmentVariable("HOME", home);  // unset or empty: no places under a home
    // The base folder specification ignores a relative XDG_CONFIG_HOME, as an unset one.
    Text config;
    if (!environmentVariable("XDG_CONFIG_HOME", config) || config.empty() || config[0] != u'/')
        config = home.empty() ? Text() : concat(home, configDefault);
    if (!config.empty() && placeIsFolder(search.native, concat(config, nativeFolderTail)))
        return search.native.path;

    if (!home.empty()) {
        updateLibraries(search, home);
        search.protonFolders.resize(search.libraries.size());
        for (size_t i = 0; i < search.libraries.size(); ++i) {
            const Text folder = chatLogFolder(concat(search.libraries[i], protonProfileTail));
            if (placeIsFolder(search.protonFolders[i], folder)) return folder;
        }
    }

    // USERPROFILE is unset here, so this is the Wine prefix's user folder, when it has one.
    profile = profileFolderFromEnvironment();
    if (!profile.empty() && placeIsFolder(search.wine, chatLogFolder(profile)))
        return search.wine.path;
    return Text();
#endif
}

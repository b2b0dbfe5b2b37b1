// os_posix.cpp - the OS services on Linux, standing in for Windows and behaving as it would.
// Paths are spelt as on Windows: "\" and "/" separate, names match without regard to case,
// "x:" names a drive of the Wine prefix, and a leading "\" names the root "/". Listings come in
// the order of upper-cased names. Does not follow Windows short names or trailing-dot rules.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os.h"
#include "text.h"

// Wine keeps drive c in the prefix folder; the other drives are links in dosdevices.
static const char winePrefixDefault[] = "/.wine";
static const char wineDriveC[] = "/drive_c";
static const char wineDriveLinks[] = "/dosdevices/";
static const char wineUsersFolder[] = "/drive_c/users/";
static const char16_t windowsUsersFolder[] = u"C:\\users\\";
static const char16_t windowsFolder[] = u"C:\\windows";
// Debian's fonts-wine: the fonts Wine brings, outside any prefix.
static const char16_t wineFontsFolder[] = u"/usr/share/wine/fonts/";
static const char16_t trueTypeExtension[] = u".ttf";
// How old a folder's modification time must be before a look trusts it to show later changes.
static constexpr int64_t settledAfterS = 2;

static bool isSeparator(char16_t unit) {
    return unit == u'\\' || unit == u'/';
}

static std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

static std::string winePrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && prefix[0] != 0)
        return prefix;
    return homeFolder() + winePrefixDefault;
}

static std::string userName() {
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != 0) return user;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

static std::string driveFolder(char16_t letter) {
    const char lower = char(letter | 0x20);
    if (lower == 'c') return winePrefix() + wineDriveC;
    return winePrefix() + wineDriveLinks + lower + ':';
}

// The entry of folder that component names: itself when it exists, else the first entry (in
// byte order) whose upper-cased name equals the component's. False, name the component, when
// none does.
static bool matchComponent(const std::string& folder, const std::string& component,
                           std::string& name) {
    name = component;
    struct stat info;
    if (lstat((folder + "/" + component).c_str(), &info) == 0) return true;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    const Text wanted = upperCase(utf8ToText(component));
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (compareText(upperCase(utf8ToText(entryName)), wanted) != 0) continue;
        if (!found || entryName < name) name = entryName;
        found = true;
    }
    closedir(dir);
    return found;
}

// The Linux path a Windows-style path names. Relative paths stay relative to the working folder.
// With whole given, the walk stops at the first component that names nothing, so the result is
// the deepest entry on the way that exists, and *whole tells whether that is all of path.
static std::string resolvePath(const Text& path, bool* whole = nullptr) {
    size_t at = 0;
    std::string result;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'))) {
        result = driveFolder(path[0]);
        at = 2;
    } else if (!path.empty() && isSeparator(path[0])) {
        // Windows reads this as the root of the working folder's drive; here that is "/".
        result = "";
    } else {
        result = ".";
    }
    if (whole != nullptr) *whole = true;
    const size_t rootLength = result.size();
    while (at < path.size()) {
        size_t stop = at;
        while (stop < path.size() && !isSeparator(path[stop]))
            ++stop;
        const std::string component = textToUtf8(path.substr(at, stop - at));
        at = stop + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // As Windows does, ".." drops the previous component and never climbs above the root.
            const size_t slash = result.rfind('/');
            if (slash != std::string::npos && slash >= rootLength) result.resize(slash);
            continue;
        }
        const std::string folder = result.empty() ? "/" : result;
        std::string name;
        if (!matchComponent(folder, component, name) && whole != nullptr) {
            *whole = false;
            break;
        }
        result += '/';
        result += name;
    }
    return result.empty() ? "/" : result;
}

// A listed name's place in the listing's sort keys: each name upper-cased once, its units
// written one by one as UTF-8 (1 to 3 bytes each) into one buffer. UTF-8 keeps the order of the
// values it encodes and no unit's bytes begin another's, so comparing two keys byte by byte
// (memcmp) orders as comparing the upper-cased names unit by unit.
// 200,000 logs: 380-500 ms against 1400-1760 ms upper-casing both names in every comparison.
struct ListedName {
    size_t keyAt;
    size_t keyLength;
    size_t index;  // among the names as read
};

static void appendSortKey(std::string& keys, const Text& name) {
    for (const char16_t unit : upperCase(name)) {
        if (unit < 0x80) {
            keys += char(unit);
        } else if (unit < 0x800) {
            keys += char(0xC0 | unit >> 6);
            keys += char(0x80 | (unit & 0x3F));
        } else {
            keys += char(0xE0 | unit >> 12);
            keys += char(0x80 | (unit >> 6 & 0x3F));
            keys += char(0x80 | (unit & 0x3F));
        }
    }
}

bool listFolder(const Text& path, std::vector<Text>& names) {
    names.clear();
    DIR* dir = opendir(resolvePath(path).c_str());
    if (dir == nullptr) return false;  // missing, not a folder or unreadable
    std::vector<Text> read;
    std::vector<ListedName> entries;
    std::string keys;
    bool dot = false, dotDot = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == ".") {
            dot = true;
        } else if (name == "..") {
            dotDot = true;
        } else if (name.find('\\') == std::string_view::npos) {
            // A name holding "\" can't exist on Windows and would read as a path: it is skipped.
            read.push_back(utf8ToText(name));
            const size_t keyAt = keys.size();
            appendSortKey(keys, read.back());
            entries.push_back({keyAt, keys.size() - keyAt, read.size() - 1});
        }
    }
    closedir(dir);
    const std::string_view allKeys = keys;
    // As NTFS lists a folder: by upper-cased name, unit by unit; names that differ only in case
    // by the names themselves, so the order never depends on the file system's.
    std::sort(entries.begin(), entries.end(), [&](const ListedName& a, const ListedName& b) {
        const int order =
            allKeys.substr(a.keyAt, a.keyLength).compare(allKeys.substr(b.keyAt, b.keyLength));
        return order != 0 ? order < 0 : compareText(read[a.index], read[b.index]) < 0;
    });
    names.reserve(entries.size() + 2);
    if (dot) names.push_back(u".");
    if (dotDot) names.push_back(u"..");
    for (const ListedName& entry : entries)
        names.push_back(std::move(read[entry.index]));
    return true;
}

static void keepStamp(int64_t (&stamp)[4], const struct stat& info) {
    stamp[0] = int64_t(info.st_dev);
    stamp[1] = int64_t(info.st_ino);
    stamp[2] = int64_t(info.st_mtim.tv_sec);
    stamp[3] = int64_t(info.st_mtim.tv_nsec);
}

bool lookAgain(PathLook& look) {
    struct stat info;
    // An entry made, removed or renamed in a folder changes that folder's modification time, so
    // while the deepest entry on the way keeps its stamp, nothing below it has appeared.
    if (look.settled && stat(look.reached.c_str(), &info) == 0) {
        int64_t now[4];
        keepStamp(now, info);
        if (std::equal(std::begin(now), std::end(now), std::begin(look.stamp))) return false;
    }
    bool whole = false;
    look.reached = resolvePath(look.path, &whole);
    look.found = false;
    look.folder = false;
    look.settled = false;
    if (stat(look.reached.c_str(), &info) != 0) return true;  // not even the root: walk again
    look.found = whole;
    look.folder = whole && S_ISDIR(info.st_mode);
    keepStamp(look.stamp, info);
    // The file system's clock ticks coarsely, so an entry made in the same tick as the time kept
    // leaves it unchanged. As git does with a racily clean index, a time less than two seconds
    // old is not trusted: the next look walks again.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    look.settled = info.st_mtim.tv_sec + settledAfterS < now.tv_sec;
    return true;
}

bool openFile(const Text& path, OsFile& file) {
    file = OsFile{};
    const std::string name = resolvePath(path);
    struct stat info;
    // Checked before opening too, so a device is never opened at all.
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // O_NONBLOCK: should the entry turn into a pipe meanwhile, opening it must not wait.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    file.handle = fd;
    file.size = int64_t(info.st_size);
    return true;
}

int64_t readFileAt(const OsFile& file, int64_t offset, void* buffer, int64_t count) {
    if (file.handle < 0 || offset < 0 || count <= 0) return 0;
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(int(file.handle), bytes + done, size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

void closeFile(OsFile& file) {
    if (file.handle >= 0) close(int(file.handle));
    file = OsFile{};
}

bool environmentVariable(const char* name, Text& value) {
    const char* found = std::getenv(name);
    if (found == nullptr) return false;
    value = utf8ToText(found);
    return true;
}

Text profileFolderFromEnvironment() {
    Text profile;
    if (environmentVariable("USERPROFILE", profile)) return profile;
    // Wine sets USERPROFILE to the prefix's user folder, as seen from drive c.
    const std::string user = userName();
    struct stat info;
    if (user.empty() || stat((winePrefix() + wineUsersFolder + user).c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return Text();
    return concat(windowsUsersFolder, utf8ToText(user));
}

Text systemWindowsFolder() {
    return windowsFolder;  // drive c is the Wine prefix's
}

bool systemFontFile(const Text& faceName, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (faceName.empty()) return false;
    // Names match without regard to case, so "Tahoma" finds tahoma.ttf.
    std::ifstream file(resolvePath(concat(concat(wineFontsFolder, faceName), trueTypeExtension)),
                       std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

void enterProgramFolder() {
    std::vector<char> exe(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length <= 0) return;  // no /proc: stay where we were started
    std::string folder(exe.data(), size_t(length));
    folder.resize(folder.rfind('/') == 0 ? 1 : folder.rfind('/'));
    if (chdir(folder.c_str()) != 0) return;  // the folder is gone: stay where we are
}

// Linux timers already have millisecond resolution.
void useFineTimer() {}

// Arguments are UTF-8 already, and the streams pass bytes unchanged.
std::vector<Text> commandLineArguments(int argc, char** argv) {
    std::vector<Text> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8ToText(argv[i]));
    return arguments;
}

void useBinaryStandardStreams() {}

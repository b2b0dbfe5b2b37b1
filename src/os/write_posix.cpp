// write_posix.cpp - write.h on Linux: paths the player gives are Linux paths, spelt as typed.
// The chat-log folder may be spelt as on Windows (the Wine prefix's), so its real path is taken
// from one of its files as opened through os.h when the spelling names nothing here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"
#include "write.h"

static std::string realPathOf(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

static std::string folderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The real path of a folder spelt as os.h reads it: as it stands when that names a folder here,
// else the folder of a file in it that os.h opens (the kernel knows the file's real path).
static std::string realFolderOf(const Text& folder) {
    std::string spelt = textToUtf8(folder);
    for (char& c : spelt)
        if (c == '\\') c = '/';
    if (struct stat info; stat(spelt.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return realPathOf(spelt);
    std::vector<Text> names;
    if (!listFolder(folder, names)) return std::string();
    for (const Text& name : names) {
        OsFile file;
        if (!openFile(concat(concat(folder, u"\\"), name), file)) continue;
        const std::string link = realPathOf("/proc/self/fd/" + std::to_string(file.handle));
        closeFile(file);
        if (!link.empty()) return folderPart(link);
    }
    return std::string();
}

bool startOutFile(const Text& path, OutFile& file) {
    file = OutFile{};
    std::string name = textToUtf8(path) + ".new-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; the finished file gets the usual rights, as a new file
    // the player's programs write would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file.handle = fd;
    file.path = path;
    file.newPath = utf8ToText(name);
    return true;
}

void writeOut(OutFile& file, std::string_view bytes) {
    while (!file.failed && !bytes.empty()) {
        const ssize_t done = write(int(file.handle), bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) file.failed = true;
        if (done > 0) bytes.remove_prefix(size_t(done));
    }
}

bool commitOutFile(OutFile& file) {
    bool ok = !file.failed && file.handle >= 0;
    if (file.handle >= 0 && close(int(file.handle)) != 0) ok = false;
    file.handle = -1;
    const std::string from = textToUtf8(file.newPath);
    if (ok && rename(from.c_str(), textToUtf8(file.path).c_str()) == 0) return true;
    unlink(from.c_str());
    return false;
}

void abandonOutFile(OutFile& file) {
    if (file.handle >= 0) close(int(file.handle));
    file.handle = -1;
    if (!file.newPath.empty()) unlink(textToUtf8(file.newPath).c_str());
}

bool pathInFolder(const Text& path, const Text& folder) {
    const std::string inside = realPathOf(folderPart(textToUtf8(path)));
    const std::string real = realFolderOf(folder);
    if (inside.empty() || real.empty()) return false;
    if (real == "/") return true;
    return inside == real || inside.compare(0, real.size() + 1, real + "/") == 0;
}

Text documentsFolder() {
    return Text();  // the Linux program writes only where it is told to
}

bool makeFolder(const Text& path) {
    const std::string name = textToUtf8(path);
    if (mkdir(name.c_str(), 0777) == 0) return true;
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void useUtf8Console() {}  // terminals here take UTF-8 already

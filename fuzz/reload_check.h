// reload_check.h - what both reload fuzz targets share: a profile folder of their own under
// $TMPDIR (or /tmp), removed at exit, and the check of reload against reading the log forwards.
// Traps when reload keeps another line than the forward reading would, or another start, or when
// a forward scan of the log misses a stats line or gives one more.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_log.h"
#include "forward_reading.h"
#include "support/log_folder.h"

static std::string profile;
static std::string logPath;

static void removeProfile() {
    std::remove(logPath.c_str());
    std::string folder = profile + "/" + logFolderPath;
    for (; folder.size() > profile.size(); folder.resize(folder.rfind('/')))
        rmdir(folder.c_str());
    rmdir(profile.c_str());
}

static void makeProfile() {
    const char* top = std::getenv("TMPDIR");
    std::string pattern =
        std::string(top != nullptr && *top != '\0' ? top : "/tmp") + "/tallymoor-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    profile = pattern;
    const std::string folder = profile + "/" + logFolderPath;
    // Each folder of the path in turn: up to each "/" past the profile, then the whole.
    for (size_t end = folder.find('/', profile.size() + 1);; end = folder.find('/', end + 1)) {
        mkdir(folder.substr(0, end).c_str(), 0700);
        if (end == std::string::npos) break;
    }
    logPath = folder + "/chatlog.txt";
    std::atexit(removeProfile);
}

// Writes bytes at offset of the log, which is size bytes long: what lies around them is a hole,
// which reads as zero bytes, so it ends lines and holds none of its own that could count.
static void writeLog(std::string_view bytes, long offset, long size) {
    std::FILE* out = std::fopen(logPath.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (offset > 0 && std::fseek(out, offset, SEEK_SET) != 0) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
    if (size > offset + long(bytes.size()) && ftruncate(fileno(out), size) != 0) std::abort();
    std::fclose(out);
}

// Snapshot which (0 or 1) as a new one holds it; kept across inputs, since a new snapshot of
// 1,500 texts costs an input as much as its reload.
static StatSnapshot* freshSnapshot(int which) {
    static StatSnapshot* const snapshots = new StatSnapshot[2];
    StatSnapshot& snapshot = snapshots[which];
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        snapshot.names[size_t(slot)].clear();
        snapshot.current[size_t(slot)].clear();
        snapshot.previous[size_t(slot)].clear();
    }
    snapshot.parsedCount = snapshot.updateCount = snapshot.keptStart = 0;
    snapshot.timestamp.clear();
    snapshot.keptLine.clear();
    snapshot.logName.clear();
    return &snapshot;
}

// Traps unless a forward scan of the log (forEachStatsLine) gives every stats line that reading
// bytes forwards gives, in order.
static void checkEveryLine(std::string_view bytes) {
    static std::vector<std::pair<Text, int32_t>> expected, scanned;
    readAllForwards(bytes, expected);
    scanned.clear();
    OsFile file;
    if (!openFile(Text(logPath.begin(), logPath.end()), file)) __builtin_trap();
    forEachStatsLine(file,
                     [](const Text& line, int32_t start) { scanned.emplace_back(line, start); });
    closeFile(file);
    if (scanned != expected) __builtin_trap();
}

// Reloads the log and traps unless reload keeps what reading bytes forwards keeps; when again is
// set and there is a stats line, again over the line it keeps and over another of its length.
// Then checks the forward scan (checkEveryLine).
static StatSnapshot* checkReload(std::string_view bytes, bool again) {
    StatSnapshot* const snapshot = freshSnapshot(0);
    const Text folder(profile.begin(), profile.end());
    reload(*snapshot, folder);
    Text expected;
    int32_t expectedStart = 0;
    readForwards(bytes, expected, expectedStart);
    if (snapshot->keptLine != expected || snapshot->keptStart != expectedStart) __builtin_trap();
    if (snapshot->logName != u"CHATLOG.TXT") __builtin_trap();
    checkEveryLine(bytes);
    if (!again || expected.empty()) return snapshot;
    reload(*snapshot, folder);
    if (snapshot->keptLine != expected || snapshot->keptStart != expectedStart) __builtin_trap();
    snapshot->keptLine.assign(expected.size(), u'~');
    reload(*snapshot, folder);
    if (snapshot->keptLine != expected) __builtin_trap();
    return snapshot;
}

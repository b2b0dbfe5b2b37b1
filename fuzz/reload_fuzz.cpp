// reload_fuzz - arbitrary bytes as a chat log: reload and parse them, and parse them as a line.
// An input opening with '#' is a recipe for a log of up to 3 MiB built from its fragments.
// Traps when reload keeps another line than reading the log forwards would, or when the kept
// line and its start disagree. Writes the log into a profile folder under $TMPDIR (or /tmp).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "chat_log.h"
#include "stats_line.h"
#include "support/forward_read.h"

static const char* const logFolders[] = {"/AppData", "/Roaming", "/Portalarium",
                                         "/Shroud of the Avatar", "/ChatLogs"};
constexpr size_t bigLogBytes = 3u << 20;
static std::string profile;
static std::string logPath;

static void removeProfile() {
    std::remove(logPath.c_str());
    std::string folder = profile;
    for (const char* part : logFolders)
        folder += part;
    for (size_t left = sizeof logFolders / sizeof logFolders[0]; left > 0; --left) {
        rmdir(folder.c_str());
        folder.resize(folder.size() - std::string(logFolders[left - 1]).size());
    }
    rmdir(profile.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* top = std::getenv("TMPDIR");
    std::string pattern =
        std::string(top != nullptr && *top != '\0' ? top : "/tmp") + "/tallymoor-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    profile = pattern;
    std::string folder = profile;
    for (const char* part : logFolders) {
        folder += part;
        mkdir(folder.c_str(), 0700);
    }
    logPath = folder + "/chatlog.txt";
    std::atexit(removeProfile);
    return 0;
}

// An input opening with '#' builds a log of up to a few MiB, so that it crosses many reads:
// each following record is a repeat byte r, a length byte n and n bytes, which go in 1 + r * r
// * 16 times over.
static std::string bigLog(const uint8_t* data, size_t size) {
    std::string log;
    for (size_t at = 1; at + 2 <= size && log.size() < bigLogBytes;) {
        const size_t repeats = 1 + size_t(data[at]) * data[at] * 16;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const std::string_view piece(reinterpret_cast<const char*>(data) + at + 2, length);
        for (size_t i = 0; i < repeats && log.size() < bigLogBytes; ++i)
            log += piece;
        at += 2 + length;
    }
    return log;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool big = size > 0 && data[0] == '#';
    const std::string built = big ? bigLog(data, size) : std::string();
    const std::string_view log =
        big ? std::string_view(built) : std::string_view(reinterpret_cast<const char*>(data), size);
    std::FILE* out = std::fopen(logPath.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (!log.empty()) std::fwrite(log.data(), 1, log.size(), out);
    std::fclose(out);

    auto snapshot = std::make_unique<StatSnapshot>();
    reload(*snapshot, Text(profile.begin(), profile.end()));
    Text expected;
    int32_t expectedStart = 0;
    lastStatsLineForwards(log, expected, expectedStart);
    if (snapshot->keptLine != expected || snapshot->keptStart != expectedStart) __builtin_trap();
    if (snapshot->logName != u"CHATLOG.TXT") __builtin_trap();
    // Again over the line it keeps, and over another line of the same length.
    reload(*snapshot, Text(profile.begin(), profile.end()));
    if (snapshot->keptLine != expected || snapshot->keptStart != expectedStart) __builtin_trap();
    if (!expected.empty()) {
        snapshot->keptLine.assign(expected.size(), u'~');
        reload(*snapshot, Text(profile.begin(), profile.end()));
        if (snapshot->keptLine != expected) __builtin_trap();
    }
    if (big) return 0;  // the parser's own checks below take the raw input
    parse(*snapshot);
    parse(*snapshot);  // the same line again changes no count
    if (snapshot->updateCount > 1) __builtin_trap();

    // The bytes as one kept line, whether or not reload would have kept them.
    auto direct = std::make_unique<StatSnapshot>();
    direct->keptLine = bytesToText(std::string_view(reinterpret_cast<const char*>(data), size));
    isStatsLine(direct->keptLine, direct->keptStart);
    parse(*direct);
    if (direct->parsedCount < 1 || direct->parsedCount > slotCount) __builtin_trap();
    return 0;
}

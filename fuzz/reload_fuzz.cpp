// reload_fuzz - arbitrary bytes as a chat log: reload and parse them, and parse them as a line.
// Traps when reload keeps another line than reading the log forwards would, or when the kept
// line and its start disagree. Writes the log into a profile folder under /tmp.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "chat_log.h"
#include "stats_line.h"

static const char* const logFolders[] = {"/AppData", "/Roaming", "/Portalarium",
                                         "/Shroud of the Avatar", "/ChatLogs"};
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
    char pattern[] = "/tmp/tallymoor-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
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

// The last stats line as reading the log forwards finds it; false when there is none.
static bool lastStatsLineForwards(const uint8_t* data, size_t size, Text& kept, int32_t& start) {
    bool found = false;
    Text line;
    for (size_t at = 0; at <= size; ++at) {
        if (at < size && data[at] != '\n' && data[at] != 0) {
            if (data[at] != '\r') line.push_back(char16_t(data[at]));
            continue;
        }
        // The end of the file ends a last line only when it holds bytes; no CRs went in.
        int32_t lineStart = 0;
        if ((at < size || !line.empty()) && isStatsLine(line, lineStart)) {
            kept = line;
            start = lineStart;
            found = true;
        }
        line.clear();
    }
    return found;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(logPath.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    auto snapshot = std::make_unique<StatSnapshot>();
    reload(*snapshot, Text(profile.begin(), profile.end()));
    Text expected;
    int32_t expectedStart = 0;
    lastStatsLineForwards(data, size, expected, expectedStart);
    if (snapshot->keptLine != expected || snapshot->keptStart != expectedStart) __builtin_trap();
    if (snapshot->logName != u"CHATLOG.TXT") __builtin_trap();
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

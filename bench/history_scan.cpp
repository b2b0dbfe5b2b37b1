// history_scan.cpp - a chat-log folder scanned by the reader's forEachStatsLine, with nothing done
// with the lines it finds: every log read, the stats lines counted. scripts/bench/history runs it
// beside the history, whose scan keeps its buffers across logs where this one makes them anew.
#include <cstdio>

#include "chat_log.h"
#include "os.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_scan FOLDER\n");
        return 2;
    }
    const Text folder = utf8ToText(argv[1]);
    std::vector<Text> names;
    if (!listFolder(folder, names)) return 1;
    long long lines = 0;
    for (const Text& name : names) {
        OsFile file;
        if (!openFile(concat(concat(folder, u"\\"), name), file)) continue;
        forEachStatsLine(file, [&](const Text&, int32_t) { ++lines; });
        closeFile(file);
    }
    std::printf("%lld\n", lines);
    return 0;
}

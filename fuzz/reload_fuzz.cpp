// reload_fuzz - small inputs as a chat log: reload and parse them, and parse them as a line.
// An input opening with '#' and three bytes k, o0, o1 places its remaining bytes in a log of
// holes so that a read's edge (the k % 8 + 1st multiple of the read size, the tail's edge or the
// log's end, by k / 16 % 3) falls o0 + 256 * o1 bytes into them; logs of up to 2.4 MiB that cost
// little to write or read. Traps when reload disagrees with reading forwards (reload_check.h).

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "reload_check.h"
#include "stats_line.h"
#include "support/forward_read.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeProfile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size >= 4 && data[0] == '#') {
        const std::string_view log = input.substr(4);
        const long read = long(chatLogReadBytes), tail = long(chatLogTailBytes);
        const long edge = read * (data[1] % 8 + 1);
        const long into = std::min<long>(data[2] | data[3] << 8, long(log.size()));
        const long offset = edge - into;
        const long end = offset + long(log.size());
        long logSize = end;  // the log's end just past the bytes
        if (data[1] / 16 % 3 == 0) logSize = end + tail + 2 * read;  // a forward read's edge
        if (data[1] / 16 % 3 == 1) logSize = edge + tail;            // the tail's edge
        writeLog(log, offset, logSize);
        checkReload(log, false);
        return 0;
    }
    writeLog(input, 0, long(size));
    StatSnapshot* const snapshot = checkReload(input, true);
    parse(*snapshot);
    parse(*snapshot);  // the same line again changes no count
    if (snapshot->updateCount > 1) __builtin_trap();

    // The bytes as one kept line, whether or not reload would have kept them.
    StatSnapshot* const direct = freshSnapshot(1);
    direct->keptLine = bytesToText(input);
    isStatsLine(direct->keptLine, direct->keptStart);
    parse(*direct);
    if (direct->parsedCount < 1 || direct->parsedCount > slotCount) __builtin_trap();
    return 0;
}

// reload_big_fuzz - chat logs of up to 3 MiB built from recipes: each record of the input is a
// repeat byte r, a length byte n and n bytes, which go in 1 + r * r * 16 times over, so a few
// bytes make a log of many reads. Traps when reload disagrees with reading forwards
// (reload_check.h). What it covers that reload_fuzz does not: content that spans many of
// reload's reads (chatLogReadBytes) and its tail (chatLogTailBytes), not a few KiB placed among
// holes: the tail of a long log holding no stats line, so that the log is read again from its
// start; lines carried open across several read edges, longer than a read or than the tail;
// stats lines found in the forward reads, which are read again to be kept, and kept again over
// themselves and over another line of their length. scripts/check/fuzz runs it without
// libFuzzer's length control (-len_control=0), so recipes grow to -max_len from the start; about
// 70 logs a second on one core, most of them 1 to 3 MiB.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "reload_check.h"

constexpr size_t bigLogBytes = 3u << 20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeProfile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One log's room for every input: fresh memory for each would cost more than its reload.
    static std::string log;
    log.clear();
    for (size_t at = 0; at + 2 <= size && log.size() < bigLogBytes;) {
        const size_t repeats = 1 + size_t(data[at]) * data[at] * 16;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const size_t begin = log.size();
        const size_t end = std::min(bigLogBytes, begin + repeats * length);
        log.append(reinterpret_cast<const char*>(data) + at + 2, std::min(length, end - begin));
        while (log.size() < end)  // the copies so far, copied again
            log.append(log, begin, std::min(log.size() - begin, end - log.size()));
        at += 2 + length;
    }
    writeLog(log, 0, long(log.size()));
    checkReload(log, true);
    return 0;
}

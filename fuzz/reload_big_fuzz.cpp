// reload_big_fuzz - chat logs of up to 3 MiB built from recipes, so that they cross many reads:
// each record of the input is a repeat byte r, a length byte n and n bytes, which go in
// 1 + r * r * 16 times over. Traps when reload disagrees with reading forwards (reload_check.h).
// Slower per input than reload_fuzz: the forward reading of a big log costs most of its time.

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
    std::string log;
    for (size_t at = 0; at + 2 <= size && log.size() < bigLogBytes;) {
        const size_t repeats = 1 + size_t(data[at]) * data[at] * 16;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const std::string_view piece(reinterpret_cast<const char*>(data) + at + 2, length);
        for (size_t i = 0; i < repeats && log.size() < bigLogBytes; ++i)
            log += piece;
        at += 2 + length;
    }
    writeLog(log, 0, long(log.size()));
    checkReload(log, true);
    return 0;
}

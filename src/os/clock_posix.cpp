// clock_posix.cpp - the tick clock on Linux: CLOCK_MONOTONIC in milliseconds, as timeGetTime.
// The count wraps at 32 bits and is read as signed, so timers compare as on Windows.
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "os.h"

int32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return int32_t(uint32_t(ms));
}

void sleepMs(int32_t ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, long(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

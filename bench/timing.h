// timing.h - the clock and the median the benchmark programs time with.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// A steady clock in ms, for differences only.
inline double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The middle of the times (the upper one of the two middles for an even count).
inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

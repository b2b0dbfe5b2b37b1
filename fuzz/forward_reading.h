// forward_reading.h - the log read forwards, line by line (tests/support/forward_read.h), as the
// fuzz targets hold reload against it. forward_reading.cpp builds it without sanitizers or
// coverage (fuzz/CMakeLists.txt): it is the measure, not what is fuzzed, and instrumented it took
// most of the big-log target's time.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "text.h"

// The last stats line of the log bytes and its start; false when there is none (kept and
// keptStart are then left alone).
bool readForwards(std::string_view bytes, Text& kept, int32_t& keptStart);

// Every stats line of the log bytes and its start, in order.
void readAllForwards(std::string_view bytes, std::vector<std::pair<Text, int32_t>>& lines);

// forward_reading.cpp - the fuzz targets' forward reading: the tests' own (forward_reading.h).
#include "forward_reading.h"

#include "support/forward_read.h"

bool readForwards(std::string_view bytes, Text& kept, int32_t& keptStart) {
    return lastStatsLineForwards(bytes, kept, keptStart);
}

void readAllForwards(std::string_view bytes, std::vector<std::pair<Text, int32_t>>& lines) {
    lines.clear();
    eachStatsLineForwards(
        bytes, [&](const Text& line, int32_t start) { lines.emplace_back(line, start); });
}

// forward_reading.cpp - the fuzz targets' forward reading: the tests' own (forward_reading.h).
#include "forward_reading.h"

#include "support/forward_read.h"

bool readForwards(std::string_view bytes, Text& kept, int32_t& keptStart) {
    return lastStatsLineForwards(bytes, kept, keptStart);
}

// forward_read.h - the chat log read as its format defines it, for the tests and the fuzzer to
// hold reload against: split at LF and zero bytes, drop CRs, test each line, the last stats line
// wins. Plain on purpose, and kept apart from reload's backward search.
#pragma once

#include <cstdint>
#include <string_view>

#include "text.h"

// True when line is a stats line: the ten units after its first "] " (or units 1 to 10 when it
// has none) read "Adventurer". start receives the index just past the "] " (1 without one).
inline bool isStatsLine(const Text& line, int32_t& start) {
    start = findFrom(line, u"] ", 1) + 1;
    return compareText(slice(line, start, start + 10), u"Adventurer") == 0;
}

// Calls found(line, start) for each stats line of the log bytes, in order, read forwards. One
// text holds each line in turn, and only a line that holds the word past its unit 0 is tested:
// the fuzzers read logs of millions of lines.
template <class Found>
inline void eachStatsLineForwards(std::string_view bytes, Found found) {
    Text line;
    for (size_t at = 0; at < bytes.size();) {
        size_t stop = at;
        while (stop < bytes.size() && bytes[stop] != '\n' && bytes[stop] != '\0')
            ++stop;
        line.clear();
        for (size_t i = at; i < stop; ++i)
            if (bytes[i] != '\r') line.push_back(char16_t(uint8_t(bytes[i])));
        int32_t start = 0;
        if (line.find(u"Adventurer", 1) != Text::npos && isStatsLine(line, start))
            found(line, start);
        at = stop + 1;
    }
}

// The last stats line of the log bytes and its start, read forwards; false when there is none
// (kept and keptStart are then left alone).
inline bool lastStatsLineForwards(std::string_view bytes, Text& kept, int32_t& keptStart) {
    bool found = false;
    eachStatsLineForwards(bytes, [&](const Text& line, int32_t start) {
        kept = line;
        keptStart = start;
        found = true;
    });
    return found;
}

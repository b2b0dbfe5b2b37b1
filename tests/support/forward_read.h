// forward_read.h - the chat log read as its format defines it, for the tests and the fuzzer to
// hold reload against: split at LF and zero bytes, drop CRs, test each line, the last stats line
// wins. Plain on purpose, and kept apart from reload's backward search.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

// True when line is a stats line: the ten units after its first "] " (or units 1 to 10 when it
// has none) read "Adventurer". start receives the index just past the "] " (1 without one).
inline bool isStatsLine(const Text& line, int32_t& start) {
    start = findFrom(line, u"] ", 1) + 1;
    return compareText(slice(line, start, start + 10), u"Adventurer") == 0;
}

// Calls found(line, start) for each stats line of the log bytes, in order, read forwards. One
// text holds each line in turn, and only a line that holds the word past its unit 0 is tested:
// the fuzzers and the tests read logs of millions of lines, the sanitizers' builds among them.
// A line with no 'A' after its first byte can not hold the word past its unit 0 (dropping CRs
// only moves units to lower positions), so it is passed over before any text is made of it.
template <class Found>
inline void eachStatsLineForwards(std::string_view bytes, Found found) {
    Text line;
    for (size_t at = 0; at < bytes.size();) {
        const char* begin = bytes.data() + at;
        const char* stop = begin;
        while (stop < bytes.data() + bytes.size() && *stop != '\n' && *stop != '\0')
            ++stop;
        const size_t length = size_t(stop - begin);
        at += length + 1;
        if (length < 2 || std::memchr(begin + 1, 'A', length - 1) == nullptr) continue;
        line.resize(length);
        char16_t* unit = line.data();
        for (size_t i = 0; i < length; ++i)
            if (begin[i] != '\r') *unit++ = char16_t(uint8_t(begin[i]));
        line.resize(size_t(unit - line.data()));
        int32_t start = 0;
        if (line.find(u"Adventurer", 1) != Text::npos && isStatsLine(line, start))
            found(line, start);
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

// Pieces that random logs are made of, each of which makes or breaks a stats line where it falls:
// the word whole and split, a "] " whole and split, CRs, line ends, a zero byte, a stray 'A', a
// later "] " before the word. The tests add pieces of their own.
inline std::vector<std::string> lineMakingPieces() {
    return {"Adventurer",         "Adven", "turer", "] ",          "]", " ", "\r", "\n", "\r\n",
            std::string(1, '\0'), "x",     "A",     "] Adventurer"};
}

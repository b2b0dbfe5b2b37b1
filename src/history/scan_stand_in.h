// scan_stand_in.h - every stats line of a log, read forwards: a stand-in for the scanner of
// the chat-log reader, written plainly by the reader's line rule, until that scanner serves here.
// A line ends at LF or a zero byte, its CRs are dropped, and it is a stats line when the ten
// units after its first "] " (units 1 to 10 when it has none) read "Adventurer". Holds one
// read and the line open across it at a time, never the whole log.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "os.h"
#include "text.h"

// Reads of 1 MiB; a line longer than the reads grows the buffer up to statsLineBytesMax.
constexpr int64_t scanReadBytes = 1 << 20;
// A stats line of more bytes than this is skipped: /stats writes some 8 KiB, and the history's
// memory stays bounded whatever a log holds.
constexpr int64_t statsLineBytesMax = 16 << 20;

// Only the lines that hold the word, or a CR inside them (which may split the word), can be
// stats lines; the others are passed over by the word's search and memchr without being looked at.
inline const char* nextInnerCr(const char* from, const char* end) {
    for (const char* cr = from;
         (cr = static_cast<const char*>(std::memchr(cr, '\r', size_t(end - cr)))); ++cr)
        if (cr + 1 < end && cr[1] != '\n') return cr;
    return end;
}

// Calls onLine(line, start) for each stats line of the file's bytes as they were when it was
// opened (up to file.size), in order; start is the index just past the first "] " (1 without).
// A read that comes up short ends the log there, so a log that shrinks gives whole lines only.
template <class OnLine>
void forEachStatsLine(const OsFile& file, OnLine&& onLine) {
    static const char word[] = "Adventurer";
    const std::boyer_moore_horspool_searcher findWord(word, word + sizeof word - 1);
    std::vector<char> buffer(static_cast<size_t>(scanReadBytes));
    Text line;
    // Judges the line [begin, end), which holds no line end.
    auto judge = [&](const char* begin, const char* end) {
        line.clear();
        for (const char* at = begin; at < end; ++at)
            if (*at != '\r') line.push_back(char16_t(uint8_t(*at)));
        const int32_t start = findFrom(line, u"] ", 1) + 1;
        if (compareText(slice(line, start, start + 10), u"Adventurer") == 0) onLine(line, start);
    };
    int64_t held = 0;       // bytes of the open line at the buffer's start
    bool skipping = false;  // the open line is too long to be kept: pass over it to its end
    for (int64_t at = 0; at < file.size;) {
        const int64_t room = int64_t(buffer.size()) - held;
        const int64_t got =
            readFileAt(file, at, buffer.data() + held, std::min(room, file.size - at));
        if (got <= 0) break;
        at += got;
        const char* const data = buffer.data();
        const char* const end = data + held + got;
        // The last line end of the data; what follows stays open.
        const char* last = nullptr;
        for (const char* p = end; p > data && last == nullptr;)
            if (*--p == '\n' || *p == 0) last = p;
        if (last == nullptr) {
            held += got;
            if (skipping || held + scanReadBytes > statsLineBytesMax) {
                skipping = true;
                held = 0;
            } else if (held == int64_t(buffer.size())) {
                buffer.resize(buffer.size() * 2);
            }
            continue;
        }
        const char* from = data;
        if (skipping) {
            from = static_cast<const char*>(std::memchr(data, '\n', size_t(last + 1 - data)));
            const char* nul =
                static_cast<const char*>(std::memchr(data, 0, size_t(last + 1 - data)));
            if (from == nullptr || (nul != nullptr && nul < from)) from = nul;
            ++from;
            skipping = false;
        }
        const char* const stop = last + 1;  // whole lines lie in [from, stop)
        const char* nul = static_cast<const char*>(std::memchr(from, 0, size_t(stop - from)));
        if (nul == nullptr) nul = stop;
        const char* cr = nextInnerCr(from, stop);
        while (from < stop) {
            const char* const hit = findWord(from, stop).first;
            if (cr < from) cr = nextInnerCr(from, stop);
            const char* const candidate = std::min(hit, cr);
            if (candidate == stop) break;
            if (nul < candidate)
                nul = static_cast<const char*>(std::memchr(candidate, 0, size_t(stop - candidate)));
            if (nul == nullptr) nul = stop;
            const char* begin = from;
            for (const char* p = candidate; p > from; --p)
                if (p[-1] == '\n' || p[-1] == 0) {
                    begin = p;
                    break;
                }
            const char* lineEnd =
                static_cast<const char*>(std::memchr(candidate, '\n', size_t(stop - candidate)));
            if (lineEnd == nullptr || nul < lineEnd) lineEnd = nul;
            judge(begin, lineEnd);
            from = lineEnd + 1;
        }
        held = end - stop;
        std::memmove(buffer.data(), stop, size_t(held));
    }
    if (held > 0 && !skipping) judge(buffer.data(), buffer.data() + held);
}

// stats_line.cpp - splits the kept stats line into its timestamp and name/value slots.
// The pairs read "name: value " one after another; slots are matched by position, not name.
// The rest of the line is walked by index rather than cut anew for every pair, so a very long
// line costs one pass, with exactly the slots that cutting it would give.

#include "stats_line.h"

#include <algorithm>

// Index (within line) of the first space at or after from; -1 when there is none.
static int64_t nextSpace(const Text& line, int64_t from) {
    size_t found = line.find(u' ', static_cast<size_t>(from));
    return found == Text::npos ? -1 : static_cast<int64_t>(found);
}

// slot takes count units of line from from on, none when count <= 0.
static void store(Text& slot, const Text& line, int64_t from, int64_t count) {
    if (count <= 0) {
        setText(slot, line, 0, 0);
    } else {
        setText(slot, line, static_cast<size_t>(from), static_cast<size_t>(count));
    }
}

void parse(StatSnapshot& snapshot) {
    const Text& line = snapshot.keptLine;
    const int64_t length = static_cast<int64_t>(line.size());
    const int32_t start = snapshot.keptStart;

    Text timestamp = slice(line, 0, start - 2);
    if (compareText(timestamp, snapshot.timestamp) != 0) {
        rotate(snapshot);
        snapshot.timestamp = std::move(timestamp);
        snapshot.updateCount += 1;
    }

    int64_t rest = start;  // the unread rest of the line starts here
    if (compareText(slice(line, start, start + 1), u" ") == 0) rest += 1;
    rest = std::min(rest, length);

    snapshot.parsedCount = 0;
    for (;;) {
        const int32_t slot = snapshot.parsedCount;
        const size_t k = size_t(slot);
        // The name runs to the next space, less its last unit (the colon).
        int64_t space = nextSpace(line, rest);
        int64_t nameLength = space < 0 ? 0 : space - rest - 1;
        store(snapshot.names[k], line, rest, nameLength);
        if (space >= 0) rest = space + 1;
        // The value runs to the next space; a last value with no space after it reads as empty.
        space = nextSpace(line, rest);
        store(snapshot.current[k], line, rest, space < 0 ? 0 : space - rest);
        if (snapshot.updateCount == 1) copyText(snapshot.previous[k], snapshot.current[k]);
        if (space >= 0) rest = space + 1;
        snapshot.parsedCount = slot + 1;

        // Four or more units left but no space in them would make no progress: the leftover is
        // dropped. Pairs beyond the last slot are dropped too.
        if (length - rest < 4 || nextSpace(line, rest) < 0) break;
        if (snapshot.parsedCount == slotCount) break;
    }
}

// snapshot.cpp - the re-base of the stat snapshot, without needless copies.

#include "snapshot.h"

#include <cstring>

// to takes the text of from, in its own buffer unless that is far larger than the text needs.
static void copyText(Text& to, const Text& from) {
    const size_t count = from.size();
    // memcmp, as u16string::compare goes unit by unit (6 times slower on a huge value).
    if (to.size() == count &&
        (count == 0 || std::memcmp(to.data(), from.data(), count * sizeof(char16_t)) == 0))
        return;
    if (to.capacity() / 2 > count) {
        Text(from).swap(to);  // lets a much larger old buffer go
    } else {
        to.assign(from);
    }
}

void rotate(StatSnapshot& snapshot) {
    for (size_t slot = 0; slot < size_t(drawnSlotCount); ++slot) {
        copyText(snapshot.previous[slot], snapshot.current[slot]);
    }
}

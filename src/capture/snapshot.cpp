// snapshot.cpp - the re-base of the stat snapshot, and writing its slots without needless copies.

#include "snapshot.h"

void setText(Text& to, const Text& from, size_t at, size_t count) {
    if (to.size() == count && from.compare(at, count, to) == 0) return;
    if (to.capacity() / 2 > count) {
        Text(from, at, count).swap(to);  // lets a much larger old buffer go
    } else {
        to.assign(from, at, count);
    }
}

void copyText(Text& to, const Text& from) {
    setText(to, from, 0, from.size());
}

void rotate(StatSnapshot& snapshot) {
    for (size_t slot = 0; slot < size_t(drawnSlotCount); ++slot) {
        copyText(snapshot.previous[slot], snapshot.current[slot]);
    }
}

// snapshot.cpp - the re-base of the stat snapshot, without needless copies.

#include "snapshot.h"

Take takeFor(const Text& to, const Text& from) {
    const size_t count = from.size();
    if (sameText(to, from)) return Take::nothing;
    return to.capacity() < count || to.capacity() / 2 > count ? Take::copied : Take::inPlace;
}

void copyAside(Take take, const Text& from, Text& copy) {
    if (take == Take::copied) copy = from;
}

void makeTake(Take take, Text& to, const Text& from, Text& copy) {
    if (take == Take::copied) to.swap(copy);  // the old buffer goes with copy
    if (take == Take::inPlace) to.assign(from);
}

void rotate(StatSnapshot& snapshot) {
    Take takes[drawnSlotCount];
    std::array<Text, drawnSlotCount> copies;
    for (size_t slot = 0; rotatesSlot(slot); ++slot) {
        takes[slot] = takeFor(snapshot.previous[slot], snapshot.current[slot]);
        copyAside(takes[slot], snapshot.current[slot], copies[slot]);
    }
    for (size_t slot = 0; rotatesSlot(slot); ++slot)
        makeTake(takes[slot], snapshot.previous[slot], snapshot.current[slot], copies[slot]);
}  // the old buffers go with copies

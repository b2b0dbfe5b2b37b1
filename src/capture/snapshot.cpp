// snapshot.cpp - the re-base of the stat snapshot, without needless copies.

#include "snapshot.h"

#include <cstring>

// How previous takes the text of current in one slot.
enum class Take : uint8_t { nothing, inPlace, copied };

// nothing when to holds from's text already; copied when to needs a buffer of its own, because
// its room is too small or far larger than the text needs (so a huge old value lets its room go).
static Take takeFor(const Text& to, const Text& from) {
    const size_t count = from.size();
    // memcmp, as u16string::compare goes unit by unit (6 times slower on a huge value).
    if (to.size() == count &&
        (count == 0 || std::memcmp(to.data(), from.data(), count * sizeof(char16_t)) == 0))
        return Take::nothing;
    return to.capacity() < count || to.capacity() / 2 > count ? Take::copied : Take::inPlace;
}

void rotate(StatSnapshot& snapshot) {
    // Every copy that needs memory is made before any slot changes.
    Take takes[drawnSlotCount];
    std::array<Text, drawnSlotCount> copies;
    for (size_t slot = 0; slot < size_t(drawnSlotCount); ++slot) {
        takes[slot] = takeFor(snapshot.previous[slot], snapshot.current[slot]);
        if (takes[slot] == Take::copied) copies[slot] = snapshot.current[slot];
    }
    for (size_t slot = 0; slot < size_t(drawnSlotCount); ++slot) {
        if (takes[slot] == Take::copied) snapshot.previous[slot].swap(copies[slot]);
        if (takes[slot] == Take::inPlace) snapshot.previous[slot].assign(snapshot.current[slot]);
    }
}  // the old buffers go with copies

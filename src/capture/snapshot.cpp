// snapshot.cpp - the re-base of the stat snapshot.

#include "snapshot.h"

void rotate(StatSnapshot& snapshot) {
    for (int32_t slot = 0; slot < drawnSlotCount; ++slot) {
        snapshot.previous[slot] = snapshot.current[slot];
    }
}

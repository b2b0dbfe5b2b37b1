// board.h - draws the statistics grid of one frame from the snapshot.
// 450 slots in columns of 65 rows: names in their colour bands, values in green, changed values
// blinking between the new value and the size of the change. Leaves the last slot's colour set.
#pragma once

#include "snapshot.h"

// Draws slots 0 to 449 at scale 1; blinkPhase is +1 or -1. More than 50 changed slots in one
// pass re-bases the snapshot (rotate), so the rest of the pass and later frames show no change.
void drawGrid(StatSnapshot& snapshot, int32_t blinkPhase);

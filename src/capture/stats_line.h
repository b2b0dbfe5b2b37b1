// stats_line.h - splits the kept stats line into its timestamp and name/value slots.
// A new timestamp rotates the snapshot and counts one more update; the same line parsed again
// writes the same names and values and changes nothing else.
#pragma once

#include "snapshot.h"

// Fills timestamp, names, current (and previous on the first output ever) from keptLine.
// Pairs beyond slot 499 are dropped. Always ends, whatever the line holds. A line whose texts
// can not all be had (no memory for them) changes nothing, as a line not kept.
void parse(StatSnapshot& snapshot);

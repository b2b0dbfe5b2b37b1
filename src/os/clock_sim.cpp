// clock_sim.cpp - the simulated tick clock of the replay tool: ticks move only when told to.
// sleepMs returns at once and moves the clock on, so a replay runs as fast as it can draw.
#include "clock_sim.h"

#include <cstdint>

#include "os.h"

static uint32_t ticks = 0;

void setSimulatedTicks(uint32_t value) {
    ticks = value;
}

void advanceSimulatedTicks(uint32_t ms) {
    ticks += ms;
}

int32_t tickCount() {
    return int32_t(ticks);
}

void sleepMs(int32_t ms) {
    if (ms > 0) ticks += uint32_t(ms);
}

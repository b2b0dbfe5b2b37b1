// clock_sim.h - a simulated tick clock for the replay tool, in place of the OS clock.
// tickCount reads it; sleepMs advances it by the time slept.
#pragma once

#include <cstdint>

// Sets the tick count; it wraps as the OS one does.
void setSimulatedTicks(uint32_t ticks);

// Adds ms to the tick count.
void advanceSimulatedTicks(uint32_t ms);

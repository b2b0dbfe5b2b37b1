// clock_win32.cpp - the tick clock on Windows: timeGetTime, accurate to 1 ms once useFineTimer
// has raised the timer resolution, and Sleep.
#include <windows.h>

#include "os.h"

int32_t tickCount() {
    // Wraps after 49.7 days; read as signed it turns negative halfway, as the timers expect.
    return static_cast<int32_t>(timeGetTime());
}

void sleepMs(int32_t ms) {
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0);
}

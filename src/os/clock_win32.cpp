// clock_win32.cpp - the tick clock on Windows: timeGetTime, accurate to 1 ms once useFineTimer
// has raised the timer resolution, and Sleep. winmm.dll comes from the system folder only.
#include <windows.h>

#include "os.h"
#include "os_win32.h"

int32_t tickCount() {
    static const auto timeGetTimeFunction =
        systemFunction<DWORD(WINAPI*)()>(L"winmm.dll", "timeGetTime");
    // The same count at the system timer's resolution, should winmm.dll ever be missing.
    const DWORD ticks = timeGetTimeFunction != nullptr ? timeGetTimeFunction() : GetTickCount();
    // Wraps after 49.7 days; read as signed it turns negative halfway, as the timers expect.
    return static_cast<int32_t>(ticks);
}

void sleepMs(int32_t ms) {
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0);
}

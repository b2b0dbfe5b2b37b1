// fault_board.cpp - the board, faulting on its own main thread once its first frames have been
// presented, for the end-to-end checks of the fault box over the board's window. Never shipped.
// usage: fault_board [MODE]; an access violation after the second frame in every mode but
//   segv        from a part of the stack painted beforehand, printing on standard output how
//               deep the work after the fault has written into it, as often as that grows;
//   stack       a stack overflow;
//   throw       a C++ exception that nothing catches;
//   heap-locked with the C runtime's heap locked, as when a corrupted heap faults inside malloc;
//   process-heap-locked, loader-locked
//               with the process heap's lock, or the loader's, held by the faulting thread;
//   background  as segv, once another program's window has become the active one after the
//               board's;
//   minimised   as segv, once the board's window has been minimised, as its minimise box does.
#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "board_program.h"
#include "support/processor_faults.h"

static constexpr int64_t faultAfterFrame = 2;
// Far more than the work after a fault uses; were all of it written, the figure would only be a
// lower bound.
static constexpr size_t paintedBytes = 256 * 1024;
static constexpr unsigned char paint = 0xA5;
static constexpr DWORD scanPeriodMs = 20;

using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);

// The painted part's lowest address, once it has been painted; read by the measuring thread.
static volatile uintptr_t paintedLow = 0;

// Paints the stack below the caller's frame, so that what later runs there can be measured.
// Never inlined, so the painted part lies below the frame that then faults.
__attribute__((noinline)) static void paintStack() {
    volatile unsigned char area[paintedBytes];
    for (size_t i = 0; i < paintedBytes; ++i)
        area[i] = paint;
    paintedLow = reinterpret_cast<uintptr_t>(area);
}

// Prints, each time it grows, how far below the painted part's top something has written.
static DWORD WINAPI measureStack(void*) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    size_t deepest = 0;
    for (;;) {
        Sleep(scanPeriodMs);
        const auto* low = reinterpret_cast<const volatile unsigned char*>(paintedLow);
        if (low == nullptr) continue;
        size_t untouched = 0;
        while (untouched < paintedBytes && low[untouched] == paint)
            ++untouched;
        const size_t used = paintedBytes - untouched;
        if (used <= deepest) continue;
        deepest = used;
        char line[64];
        const int length = std::snprintf(line, sizeof line, "stack used %zu\n", used);
        DWORD written = 0;
        WriteFile(out, line, static_cast<DWORD>(length), &written, nullptr);
    }
}

// Whether another program's window is the active one now, the board's having been it before.
static bool sentToBackground(bool& wasActive) {
    if (GetActiveWindow() != nullptr) wasActive = true;
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return wasActive && GetActiveWindow() == nullptr && process != 0 &&
           process != GetCurrentProcessId();
}

// Whether the board's window, found by its class's name, is minimised now; the first call asks
// for that as the window's minimise box does, and the frame loop's messages carry it out.
static bool minimised(bool& asked) {
    const HWND board = FindWindowW(L"TallymoorBoard", nullptr);
    if (board == nullptr) return false;
    if (!asked) asked = PostMessageW(board, WM_SYSCOMMAND, SC_MINIMIZE, 0) != 0;
    return IsIconic(board) != 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    auto loop = std::make_unique<MainLoop>();
    if (!startBoard(*loop)) return 1;
    const auto mode = [commandLine](const char* name) {
        return std::strcmp(commandLine, name) == 0;
    };
    bool wasActive = false;
    bool minimiseAsked = false;
    for (int64_t frame = 0; loop->quit == 0; ++frame) {
        runFrame(*loop);
        const bool background = sentToBackground(wasActive);
        if (frame < faultAfterFrame || (mode("background") && !background) ||
            (mode("minimised") && !minimised(minimiseAsked)))
            continue;
        if (mode("stack")) recurse(1);
        if (mode("throw")) throw std::runtime_error("uncaught on purpose");
        // Each lock is held for good: this thread faults before it unlocks, so any other thread
        // that waits for it waits for ever.
        if (mode("heap-locked")) HeapLock(reinterpret_cast<HANDLE>(_get_heap_handle()));
        if (mode("process-heap-locked")) HeapLock(GetProcessHeap());
        if (mode("loader-locked")) {
            // Not in the SDK's headers; ntdll has had it since Windows XP.
            auto lock = reinterpret_cast<LockLoaderLock>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
            ULONG_PTR cookie = 0;
            if (lock == nullptr || lock(0, nullptr, &cookie) < 0) return 3;
        }
        if (mode("segv") || mode("background") || mode("minimised")) {
            if (CreateThread(nullptr, 0, measureStack, nullptr, 0, nullptr) == nullptr) return 3;
            // Nothing may run between the two: a call would write into the painted part.
            paintStack();
        }
        storeThroughNull();
    }
    return 0;
}

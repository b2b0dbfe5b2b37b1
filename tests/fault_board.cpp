// fault_board.cpp - the board, faulting on its own main thread once its first frames have been
// presented, for the end-to-end check of the fault box over the board's window. Never shipped.
// usage: fault_board [segv|stack|throw|heap-locked]   (an access violation when no argument is
// given; throw: a C++ exception that nothing catches; heap-locked: an access violation while the
// C runtime's heap is locked, as when a corrupted heap faults inside malloc)
#include <windows.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "board_program.h"
#include "support/processor_faults.h"

static constexpr int64_t faultAfterFrame = 2;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    auto loop = std::make_unique<MainLoop>();
    if (!startBoard(*loop)) return 1;
    for (int64_t frame = 0; loop->quit == 0; ++frame) {
        runFrame(*loop);
        if (frame < faultAfterFrame) continue;
        if (std::strcmp(commandLine, "stack") == 0) recurse(1);
        if (std::strcmp(commandLine, "throw") == 0) throw std::runtime_error("uncaught on purpose");
        if (std::strcmp(commandLine, "heap-locked") == 0) {
            // Held for good: this thread faults before it unlocks, so any allocation from
            // another thread waits for ever.
            HeapLock(reinterpret_cast<HANDLE>(_get_heap_handle()));
        }
        storeThroughNull();
    }
    return 0;
}

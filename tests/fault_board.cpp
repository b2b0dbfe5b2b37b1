// fault_board.cpp - the board, faulting on its own main thread once its first frames have been
// presented, for the end-to-end check of the fault box over the board's window. Never shipped.
// usage: fault_board [segv|stack]   (an access violation when no argument is given)
#include <windows.h>

#include <cstring>

#include "board_program.h"
#include "support/processor_faults.h"

static constexpr int64_t faultAfterFrame = 2;

static bool overflowTheStack = false;

static void faultAfterFirstFrames(int64_t frameIndex) {
    if (frameIndex < faultAfterFrame) return;
    if (overflowTheStack) recurse(1);
    storeThroughNull();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    overflowTheStack = std::strcmp(commandLine, "stack") == 0;
    return runBoard(faultAfterFirstFrames);
}

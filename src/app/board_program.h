// board_program.h - the board program's whole run: the process set-up start-up needs, then
// frames until the window is closed. The entry point of each OS calls it (WinMain on Windows,
// main elsewhere); the tests' fault build runs it with a hook after each frame.
#pragma once

#include <cstdint>

// Enters the program's folder, raises the timer resolution, installs the fault report, starts up
// and runs frames until a close request; afterFrame, when given, runs after each frame with the
// frame's index from 0. Gives the exit status: 0 after a close, 1 when no window could be opened
// (the back end has said why).
int runBoard(void (*afterFrame)(int64_t frameIndex) = nullptr);

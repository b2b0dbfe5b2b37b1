// board_program.h - the board program's whole run: the process set-up start-up needs, then
// frames until the window is closed. The entry point of each OS calls it (WinMain on Windows,
// main elsewhere).
#pragma once

#include "main_loop.h"

// Enters the program's folder, raises the timer resolution, installs the fault report and starts
// up with options (none on Windows). False when no window could be opened (the back end has said
// why).
bool startBoard(MainLoop& loop, const StartOptions& options = StartOptions{});

// startBoard, then frames until a close request. Gives the exit status: 0 after a close, 1 when
// no window could be opened.
int runBoard(const StartOptions& options = StartOptions{});

// main.cpp - the board: start-up, then frames until the window is closed.
// Takes no arguments and reads no settings; the only report of its own is the fault box.

#include "draw.h"
#include "fault.h"
#include "main_loop.h"
#include "os.h"

#include <memory>

int main() {
    enterProgramFolder();
    useFineTimer();
    installFaultReport();
    auto loop = std::make_unique<MainLoop>();
    if (!startUp(*loop, StartOptions{})) return 1;  // the back end has said why
    while (loop->quit == 0)
        runFrame(*loop);
    return 0;
}

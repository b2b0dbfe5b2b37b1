// board_program.cpp - the board program's run, shared by its entry points.

#include "board_program.h"

#include <memory>

#include "draw.h"
#include "fault.h"
#include "os.h"

bool startBoard(MainLoop& loop) {
    enterProgramFolder();
    useFineTimer();
    installFaultReport();
    return startUp(loop, StartOptions{});
}

int runBoard() {
    auto loop = std::make_unique<MainLoop>();
    if (!startBoard(*loop)) return 1;
    while (loop->quit == 0)
        runFrame(*loop);
    return 0;
}

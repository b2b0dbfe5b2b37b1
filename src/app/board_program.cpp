// board_program.cpp - the board program's run, shared by its entry points.

#include "board_program.h"

#include <memory>

#include "draw.h"
#include "fault.h"
#include "os.h"

bool startBoard(MainLoop& loop, const StartOptions& options) {
    enterProgramFolder();
    useFineTimer();
    installFaultReport();
    return startUp(loop, options);
}

int runBoard(const StartOptions& options) {
    auto loop = std::make_unique<MainLoop>();
    if (!startBoard(*loop, options)) return 1;
    while (loop->quit == 0)
        runFrame(*loop);
    return 0;
}

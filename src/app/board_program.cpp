// board_program.cpp - the board program's run, shared by its entry points and the fault build.

#include "board_program.h"

#include <memory>

#include "draw.h"
#include "fault.h"
#include "main_loop.h"
#include "os.h"

int runBoard(void (*afterFrame)(int64_t frameIndex)) {
    enterProgramFolder();
    useFineTimer();
    installFaultReport();
    auto loop = std::make_unique<MainLoop>();
    if (!startUp(*loop, StartOptions{})) return 1;
    for (int64_t frame = 0; loop->quit == 0; ++frame) {
        runFrame(*loop);
        if (afterFrame != nullptr) afterFrame(frame);
    }
    return 0;
}

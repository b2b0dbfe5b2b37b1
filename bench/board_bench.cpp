// Board benchmarks: frames of a full 450-slot board on the headless back end, drawn by the main
// loop's own runFrame on the simulated clock from a small chat log (its reloads included): with
// a tenth of the values changed and blinking, and unchanged; and the frame's parts alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "board.h"
#include "board_fixture.h"
#include "clock_sim.h"
#include "draw.h"
#include "main_loop.h"
#include "support/log_folder.h"
#include "support/temp_dir.h"
#include "surface.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t reloadWaitMs = 3001;

// A stats line of 450 pairs stamped at minute; every tenth value 3 more when changed.
std::string statsLine(int minute, bool changed) {
    std::string line = "[12/20/2026 10:" + std::to_string(10 + minute) + ":00 AM] ";
    for (int pair = 0; pair < 450; ++pair) {
        const int value = pair * 7 + (changed && pair % 10 == 3 ? 3 : 0);
        line += "AdventurerStat" + std::to_string(pair) + ": " + std::to_string(value) + " ";
    }
    return line + "\r\n";
}

// A profile whose chat log holds one stats line of a full board.
struct BoardProfile {
    TempDir top{"tallymoor-bench"};
    fs::path log = top.path / logFolderPath / "SotAChatLog_Pellin_2026-12-20.txt";
    BoardProfile() {
        fs::create_directories(log.parent_path());
        std::ofstream(log, std::ios::binary) << statsLine(0, false);
    }
};

// Frames as the board runs them; arg 1: a second stats line has changed a tenth of the values,
// which blink (the first line's 450 new values re-based the board at its first frame); arg 0:
// no value changed.
void drawFullBoard(benchmark::State& state) {
    const BoardProfile profile;
    auto loop = startBoard(profile.top.path.string());
    if (!loop) return state.SkipWithError(noBoard);
    if (state.range(0) == 1) {
        std::ofstream(profile.log, std::ios::binary | std::ios::app) << statsLine(1, true);
        advanceSimulatedTicks(reloadWaitMs);
        runFrame(*loop);
    }
    for (auto _ : state)
        runFrame(*loop);
}
BENCHMARK(drawFullBoard)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Its parts: the clear alone, and the grid alone (no clear, so text piles on text).
void clearSurface(benchmark::State& state) {
    auto loop = startBoard("");
    if (!loop) return state.SkipWithError(noBoard);
    for (auto _ : state)
        clear();
}
BENCHMARK(clearSurface)->Unit(benchmark::kMicrosecond);

void drawGridAlone(benchmark::State& state) {
    auto loop = startBoard("");
    if (!loop) return state.SkipWithError(noBoard);
    fill(loop->snapshot);
    for (auto _ : state)
        drawGrid(loop->snapshot, 1);
}
BENCHMARK(drawGridAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Board benchmarks: one frame of a full 450-slot board on the headless back end, drawn alone
// and as the frame loop runs it (reloads of a small log included, on the simulated clock).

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
#include "support/temp_dir.h"
#include "surface.h"

namespace {

namespace fs = std::filesystem;

void drawFullBoard(benchmark::State& state) {
    if (!openBoard(state)) return;
    auto snapshot = std::make_unique<StatSnapshot>();
    fill(*snapshot);
    int32_t phase = 1;
    for (auto _ : state) {
        drawFrame(*snapshot, phase);
        phase = -phase;
    }
}
BENCHMARK(drawFullBoard)->Unit(benchmark::kMicrosecond);

// Its parts: the clear alone, and the grid alone (no clear, so text piles on text).
void clearSurface(benchmark::State& state) {
    if (!openBoard(state)) return;
    for (auto _ : state)
        clear();
}
BENCHMARK(clearSurface)->Unit(benchmark::kMicrosecond);

void drawGridAlone(benchmark::State& state) {
    if (!openBoard(state)) return;
    auto snapshot = std::make_unique<StatSnapshot>();
    fill(*snapshot);
    for (auto _ : state) {
        recordTexts(false);
        drawGrid(*snapshot, 1);
    }
    recordTexts(true);
}
BENCHMARK(drawGridAlone)->Unit(benchmark::kMicrosecond);

void runFrameOnAFullBoard(benchmark::State& state) {
    const TempDir top("tallymoor-bench");
    fs::path profile = top.path;
    fs::path logs = profile / "AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs";
    fs::create_directories(logs);
    std::string line = "[12/20/2026 10:00:00 AM] ";
    for (int pair = 0; pair < 450; ++pair) {
        line += "AdventurerStat" + std::to_string(pair) + ": " + std::to_string(pair * 7) + " ";
    }
    std::ofstream(logs / "SotAChatLog.txt", std::ios::binary) << line << "\r\n";

    setSimulatedTicks(1000000);
    auto loop = std::make_unique<MainLoop>();
    StartOptions options;
    options.replaceProfile = true;
    options.profileFolder = utf8ToText(profile.string());
    options.replaceFont = true;
    options.fontPath = tahoma;
    if (!startUp(*loop, options)) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state)
        runFrame(*loop);
    fs::remove_all(profile);
}
BENCHMARK(runFrameOnAFullBoard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

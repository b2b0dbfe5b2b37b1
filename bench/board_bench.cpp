// Board benchmarks: one frame of a full 450-slot board on the headless back end, drawn alone
// and as the frame loop runs it (reloads of a small log included, on the simulated clock).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "board.h"
#include "clock_sim.h"
#include "draw.h"
#include "main_loop.h"
#include "surface.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* tahoma = u"/usr/share/wine/fonts/tahoma.ttf";

// A full board: every slot named, a tenth of them changed.
void fill(StatSnapshot& snapshot) {
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        snapshot.names[slot] = u"AdventurerStatisticNumber" + intText(slot);
        snapshot.current[slot] = intText(slot * 1234);
        snapshot.previous[slot] = slot % 10 == 3 ? intText(slot) : snapshot.current[slot];
    }
}

// The board's surface and Tahoma in use, opened and loaded once for all the benchmarks; false
// (and the benchmark skipped) when either can't be had.
bool openBoard(benchmark::State& state) {
    static bool opened = openWindow(1270, 655, 0, 60, 0);
    static Font* font = loadFont(tahoma, 10, smoothFontStyle);
    if (!opened || !font) {
        state.SkipWithError("no window or no Tahoma");
        return false;
    }
    useFont(font);
    setBlendMode(alphaBlendMode);
    return true;
}

void drawFullBoard(benchmark::State& state) {
    if (!openBoard(state)) return;
    auto snapshot = std::make_unique<StatSnapshot>();
    fill(*snapshot);
    int32_t phase = 1;
    for (auto _ : state) {
        clear();
        drawGrid(*snapshot, phase);
        setScale(1.7f, 1.7f);
        drawText(u"2", 1250, 635);
        setScale(1, 1);
        drawText(u"[12/20/2026 10:00:00 AM", 1140, 641);
        present(0);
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
    fs::path profile = fs::temp_directory_path() / "tallymoor-bench-profile";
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

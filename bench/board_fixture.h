// board_fixture.h - what the board benchmarks share: a full board and its surface with Tahoma.
#pragma once

#include <benchmark/benchmark.h>

#include "board.h"
#include "draw.h"
#include "snapshot.h"

inline constexpr const char16_t* tahoma = u"/usr/share/wine/fonts/tahoma.ttf";

// A full board: every slot named, a tenth of them changed.
inline void fill(StatSnapshot& snapshot) {
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        snapshot.names[slot] = u"AdventurerStatisticNumber" + intText(slot);
        snapshot.current[slot] = intText(slot * 1234);
        snapshot.previous[slot] = slot % 10 == 3 ? intText(slot) : snapshot.current[slot];
    }
}

// The board's surface and Tahoma in use, opened and loaded once for all the benchmarks; false
// (and the benchmark skipped) when either can't be had.
inline bool openBoard(benchmark::State& state) {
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

// One frame as the frame loop draws it on a full board: the grid, the footer, present.
inline void drawFrame(StatSnapshot& snapshot, int32_t phase) {
    clear();
    drawGrid(snapshot, phase);
    setScale(1.7f, 1.7f);
    drawText(u"2", 1250, 635);
    setScale(1, 1);
    drawText(u"[12/20/2026 10:00:00 AM", 1140, 641);
    present(0);
}

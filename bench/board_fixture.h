// board_fixture.h - what the board benchmarks share: the main loop on the headless surface with
// Tahoma, its frames drawn by the loop's own runFrame, and a full board to show on it.
#pragma once

#include <memory>
#include <string>

#include "clock_sim.h"
#include "main_loop.h"
#include "snapshot.h"
#include "surface.h"

inline constexpr const char16_t* tahoma = u"/usr/share/wine/fonts/tahoma.ttf";
inline constexpr uint32_t startTick = 1000000;

// A full board: every slot named, a tenth of them changed, every slot parsed.
inline void fill(StatSnapshot& snapshot) {
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        snapshot.names[slot] = u"AdventurerStatisticNumber" + intText(slot);
        snapshot.current[slot] = intText(slot * 1234);
        snapshot.previous[slot] = slot % 10 == 3 ? intText(slot) : snapshot.current[slot];
    }
    snapshot.parsedCount = slotCount;
}

// The main loop started as the board starts, with Tahoma, on profile (a folder; "" for one with
// no chat log), after its first frame; nullptr when the surface or Tahoma can't be had. Frames
// are drawn as the program draws them: the drawText calls are not recorded.
inline std::unique_ptr<MainLoop> startBoard(const std::string& profile) {
    setSimulatedTicks(startTick);
    auto loop = std::make_unique<MainLoop>();
    StartOptions options;
    options.replaceProfile = true;
    options.profileFolder = utf8ToText(profile.empty() ? "/nonexistent/tallymoor" : profile);
    options.replaceFont = true;
    options.fontPath = tahoma;
    if (!startUp(*loop, options) || loop->font == nullptr) return nullptr;
    recordTexts(false);
    runFrame(*loop);
    return loop;
}

inline constexpr const char* noBoard = "no surface or no Tahoma";

// One frame at blinkPhase through the loop's own runFrame, its clock held where the first frame
// left it: no timer runs out, so no reload replaces what the benchmark put in the snapshot and
// the blink phase stays as given; the footer shows every second frame.
inline void heldFrame(MainLoop& loop, int32_t blinkPhase) {
    setSimulatedTicks(startTick);
    loop.blinkPhase = blinkPhase;
    runFrame(loop);
}

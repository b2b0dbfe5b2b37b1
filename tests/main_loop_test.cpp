// Start-up and the frame loop on the headless back end and the simulated clock: which frames
// reload, how the blink phase and the footer alternate, and the close request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clock_sim.h"
#include "draw.h"
#include "draw_headless.h"
#include "main_loop.h"
#include "support/log_folder.h"
#include "support/temp_dir.h"
#include "surface.h"

namespace {

namespace fs = std::filesystem;

// A profile in the test's own folder, holding one chat log with the given bytes.
const fs::path& makeProfile(const TempDir& profile, const std::string& log) {
    fs::path logs = profile.path / logFolderPath;
    fs::create_directories(logs);
    std::ofstream(logs / "SotAChatLog_Pellin_2026-12-20.txt", std::ios::binary) << log;
    return profile.path;
}

std::unique_ptr<MainLoop> start(const fs::path& profile, uint32_t tick) {
    setSimulatedTicks(tick);
    auto loop = std::make_unique<MainLoop>();
    StartOptions options;
    options.replaceProfile = true;
    options.profileFolder = utf8ToText(profile.string());
    options.replaceFont = true;  // the built-in font
    EXPECT_TRUE(startUp(*loop, options));
    return loop;
}

const DrawnText* textAt(int32_t x, int32_t y) {
    for (const DrawnText& call : presentedTexts()) {
        if (call.x == x && call.y == y) return &call;
    }
    return nullptr;
}

// Runs one frame; whether it reloaded the chat log: a reload moves its deadline on, and the
// first frame always reloads.
bool frameReloads(MainLoop& loop) {
    const bool first = loop.firstFrame;
    const int32_t deadline = loop.nextReload;
    runFrame(loop);
    return first || loop.nextReload != deadline;
}

}  // namespace

TEST(MainLoop, TitleAndStartUp) {
    EXPECT_EQ(windowTitle(),
              u"Tallymoor 011 by Pellin (type ''/STATS'' on chat window to update the view...)");
    TempDir profile{"tallymoor-loop"};
    auto loop = start(makeProfile(profile, ""), 1000000);
    EXPECT_EQ(loop->font, nullptr);
    EXPECT_EQ(surfaceWidth(), 1270);
    EXPECT_EQ(surfaceHeight(), 655);
}

TEST(MainLoop, FirstFramesReloadBlinkAndShowTheFooterEverySecondFrame) {
    TempDir profile{"tallymoor-loop"};
    auto loop = start(makeProfile(profile, "[12:00] AdventurerLevel: 80 Gold: 5 \r\n"), 1000000);

    EXPECT_TRUE(frameReloads(*loop));  // tick 1000000
    EXPECT_EQ(loop->blinkPhase, -1);
    EXPECT_EQ(textAt(1250, 635), nullptr);  // no footer on the first frame
    const DrawnText* hint = textAt(430, 320);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text, u"please type /stats on chat window");
    EXPECT_EQ(hint->green, 200);  // the grid's last colour: slot 449's unchanged value

    EXPECT_FALSE(frameReloads(*loop));  // tick 1000500: the 500 ms of phase -1 are not over yet
    EXPECT_EQ(loop->blinkPhase, -1);
    const DrawnText* count = textAt(1250, 635);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text, u"1");
    EXPECT_FLOAT_EQ(count->sx, 1.7f);
    EXPECT_EQ(count->red, 100);
    const DrawnText* timestamp = textAt(1140, 641);
    ASSERT_NE(timestamp, nullptr);
    EXPECT_EQ(timestamp->text, u"[12:00");
    EXPECT_FLOAT_EQ(timestamp->sx, 1.0f);
    hint = textAt(430, 320);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->red, 100);  // the footer's grey
    EXPECT_FLOAT_EQ(hint->sx, 1.0f);

    runFrame(*loop);  // tick 1001000
    EXPECT_EQ(loop->blinkPhase, 1);
    EXPECT_EQ(textAt(1250, 635), nullptr);
}

// The hint asks for /stats while the line read holds fewer than ten pairs: nine show it, ten
// do not.
TEST(MainLoop, TheHintShowsWhileFewerThanTenPairsAreRead) {
    for (const int pairs : {9, 10}) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs");
        std::string line = "[12:00] AdventurerLevel: 80 ";
        for (int pair = 1; pair < pairs; ++pair)
            line += "Stat" + std::to_string(pair) + ": " + std::to_string(pair) + " ";
        TempDir profile{"tallymoor-loop"};
        auto loop = start(makeProfile(profile, line + "\r\n"), 1000000);
        runFrame(*loop);
        EXPECT_EQ(loop->snapshot.parsedCount, pairs);
        EXPECT_EQ(textAt(430, 320) != nullptr, pairs < 10);
    }
}

TEST(MainLoop, TimersKeepFiringAcrossTheSignChangeTheWrapAndALongSuspension) {
    struct Case {
        const char* name;
        uint32_t startTick;
        uint32_t gapMs;  // between frames 1 and 2, as while the machine is suspended
        const char* reloads;
        const char* phases;
    };
    // Reloads 3000 to 3500 ms apart; phase +1 for 1500 ms, then -1 for 500 ms.
    const char* steady = "R......R......R.";
    const char* blinking = "--++++--++++--++";
    const Case cases[] = {
        {"an hour of uptime", 3600000, 0, steady, blinking},
        {"just before the sign change", 2147482647u, 0, steady, blinking},
        {"negative ticks", 2147483648u, 0, steady, blinking},
        {"just before the wrap", 4294966296u, 0, steady, blinking},
        {"zero", 0, 0, steady, blinking},
        // Past 2^31 ms every deadline would read as 24 days ahead: due at once instead.
        {"a suspension of 25 days", 1000000, 2160000000u, "R.R......R......", blinking},
        {"a suspension of 25 days across the wrap", 4000000000u, 2160000000u, "R.R......R......",
         blinking},
        {"a suspension of 2^31 ms", 1000000, 2147483648u, "R.R......R......", blinking},
        {"a suspension of 10 s", 1000000, 10000, "R.R......R......", blinking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir profile{"tallymoor-loop"};
        auto loop = start(makeProfile(profile, ""), c.startTick);
        std::string reloads, phases;
        for (int frame = 0; frame < 16; ++frame) {
            if (frame == 2) advanceSimulatedTicks(c.gapMs);
            reloads += frameReloads(*loop) ? 'R' : '.';
            phases += loop->blinkPhase == 1 ? '+' : '-';
        }
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_EQ(phases, c.phases);
    }
}

TEST(MainLoop, AFrameThatSeesACloseRequestStillPresents) {
    TempDir profile{"tallymoor-loop"};
    auto loop = start(makeProfile(profile, ""), 1000000);
    runFrame(*loop);
    EXPECT_EQ(loop->quit, 0);
    requestClose();
    runFrame(*loop);
    EXPECT_EQ(loop->quit, 1);
    EXPECT_NE(textAt(430, 320), nullptr);  // that frame was drawn and presented
}

#ifndef _WIN32
// On Linux the board's fixed font path lies in the Wine prefix; without a font there it takes
// Wine's own Tahoma, as a Wine with its fonts serves it. Which font loaded shows in the pixels.
TEST(MainLoop, TheBoardsFontIsThePrefixsTahomaElseWinesOwn) {
    const fs::path wineFonts = "/usr/share/wine/fonts";
    if (!fs::exists(wineFonts / "tahoma.ttf")) GTEST_SKIP() << "no fonts-wine";
    const auto pixelsOf = [](Font* font) {
        clear();
        useFont(font);
        drawText(u"Tallymoor 0123456789 AdventurerLevel", 0, 0);
        return std::vector<uint32_t>(surfacePixels(),
                                     surfacePixels() + surfaceWidth() * surfaceHeight());
    };
    struct Case {
        const char* name;
        const char* prefixFont;  // the Wine font copied in as the prefix's tahoma.ttf, or none
        const char* expected;    // the Wine font the board must draw with
    };
    const Case cases[] = {
        {"the prefix's font", "tahomabd.ttf", "tahomabd.ttf"},
        {"an empty prefix", nullptr, "tahoma.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir prefix{"tallymoor-prefix"};
        if (c.prefixFont != nullptr) {
            fs::create_directories(prefix.path / "drive_c/windows/Fonts");
            fs::copy_file(wineFonts / c.prefixFont,
                          prefix.path / "drive_c/windows/Fonts/tahoma.ttf");
        }
        const std::string oldPrefix = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
        setenv("WINEPREFIX", prefix.path.c_str(), 1);
        MainLoop loop;
        StartOptions options;
        options.replaceProfile = true;
        options.profileFolder = utf8ToText(prefix.path.string());
        const bool started = startUp(loop, options);
        if (oldPrefix.empty()) {
            unsetenv("WINEPREFIX");
        } else {
            setenv("WINEPREFIX", oldPrefix.c_str(), 1);
        }
        ASSERT_TRUE(started);
        ASSERT_NE(loop.font, nullptr);
        Font* expected = loadFont(utf8ToText((wineFonts / c.expected).string()), 10, 4);
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(pixelsOf(loop.font) == pixelsOf(expected));
    }
}
#endif

// main_loop.cpp - start-up in its fixed order, then one frame about every 500 ms.
// The timers compare tick counts by their wrapping difference, so they go on firing across the
// sign change after 24.9 days of uptime, the wrap after 49.7, and a suspension of any length.

#include "main_loop.h"

#include <utility>
#include <vector>

#include "board.h"
#include "board_font.h"
#include "chat_log.h"
#include "draw.h"
#include "os.h"
#include "stats_line.h"

static constexpr const char16_t* programVersion = u"011";
static constexpr const char16_t* titleStart = u"Tallymoor ";
static constexpr const char16_t* titleEnd =
    u" by Pellin (type ''/STATS'' on chat window to update the view...)";
static constexpr int32_t clientWidthPx = 1270;
static constexpr int32_t clientHeightPx = 655;
static constexpr int32_t windowedDepth = 0;
static constexpr int32_t refreshHz = 60;

static constexpr int32_t reloadPeriodMs = 3000;
static constexpr int32_t blinkOnMs = 1500;
static constexpr int32_t blinkOffMs = 500;
static constexpr int32_t framePauseMs = 500;

static constexpr float footerScale = 1.7f;
static constexpr int32_t footerGrey = 100;
static constexpr int32_t countX = 1250, countY = 635;
static constexpr int32_t timestampX = 1140, timestampY = 641;
static constexpr int32_t hintX = 430, hintY = 320;
static constexpr int32_t hintBelowPairs = 10;
static constexpr const char16_t* hintText = u"please type /stats on chat window";

// Deadlines wrap with the tick count.
static int32_t after(int32_t now, int32_t ms) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(ms));
}

static void drawFooter(const StatSnapshot& snapshot) {
    setScale(footerScale, footerScale);
    setColor(footerGrey, footerGrey, footerGrey);
    drawText(intText(snapshot.updateCount), countX, countY);
    setScale(1, 1);
    drawText(snapshot.timestamp, timestampX, timestampY);
}

bool timerDue(int32_t now, int32_t deadline, int32_t periodMs) {
    // Left until the deadline. Ticks only move on, so a deadline can be at most its period ahead;
    // one further ahead is one the tick count passed more than 2^31 ms ago, as after a suspension.
    int32_t left =
        static_cast<int32_t>(static_cast<uint32_t>(deadline) - static_cast<uint32_t>(now));
    return left < 0 || left > periodMs;
}

Text versionText() {
    return programVersion;
}

Text windowTitle() {
    return concat(concat(titleStart, programVersion), titleEnd);
}

bool startUp(MainLoop& loop, const StartOptions& options) {
    selectDirect3D9(backBufferFlag);
    loop.title = windowTitle();
    setWindowTitle(loop.title);
    if (!options.replaceFont) {
        loop.font = loadBoardFont();
    } else if (!options.fontPath.empty()) {
        loop.font = loadFont(options.fontPath, boardFontSizePx, smoothFontStyle);
    }
    if (!openWindow(clientWidthPx, clientHeightPx, windowedDepth, refreshHz, 0)) return false;
    useFont(loop.font);  // no font: the built-in one
    setBlendMode(alphaBlendMode);
    setColor(255, 255, 255);
    if (options.replaceProfile) {
        loop.logFolder = chatLogFolder(options.profileFolder);
    } else if (options.replaceLogFolder) {
        loop.logFolder = options.logFolder;
    } else {
        loop.logFolder = findLogFolder(loop.logFolderSearch);  // on Windows, under USERPROFILE
    }
    return true;
}

void runFrame(MainLoop& loop) {
    clear();

    // The first frame reloads and flips the blink phase whatever the tick count: deadlines of 0
    // are not behind a tick count that reads negative.
    int32_t now = tickCount();
    if (loop.firstFrame || timerDue(now, loop.nextReload, reloadPeriodMs)) {
        // Set before the reload, so one that runs long is followed by another on the next frame.
        loop.nextReload = after(now, reloadPeriodMs);
        // Until the game has made its folder (Linux only), each reload looks for it again.
        if (loop.logFolder.empty()) loop.logFolder = findLogFolder(loop.logFolderSearch);
        if (!loop.logFolder.empty()) reloadFolder(loop.snapshot, loop.logFolder);
        parse(loop.snapshot);
    }
    now = tickCount();
    // The phase tells which period set the deadline.
    int32_t blinkPeriodMs = loop.blinkPhase == 1 ? blinkOnMs : blinkOffMs;
    if (loop.firstFrame || timerDue(now, loop.nextBlink, blinkPeriodMs)) {
        loop.blinkPhase = -loop.blinkPhase;
        loop.nextBlink = after(now, loop.blinkPhase == 1 ? blinkOnMs : blinkOffMs);
    }
    loop.firstFrame = false;

    drawGrid(loop.snapshot, loop.blinkPhase);

    loop.footerPhase = -loop.footerPhase;
    if (loop.footerPhase == 1) drawFooter(loop.snapshot);
    // In whatever colour is current: the footer's grey, or the grid's last slot's colour.
    if (loop.snapshot.parsedCount < hintBelowPairs) drawText(hintText, hintX, hintY);

    if (closeRequested()) loop.quit = 1;  // the frame still presents and sleeps
    present(0);
    sleepMs(framePauseMs);
}

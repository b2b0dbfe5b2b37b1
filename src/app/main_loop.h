// main_loop.h - start-up and the frame loop, shared by the board and the replay tool.
// One frame: clear, reload on its 3000 ms timer, flip the blink phase on its own, draw the grid,
// the blinking footer and the hint, handle a close request, present, sleep 500 ms.
#pragma once

#include <cstdint>

#include "log_folder.h"
#include "snapshot.h"
#include "text.h"

struct Font;

// What the board's options and the replay tool may put in place of the board's fixed inputs.
// Without any, the chat-log folder is the one log_folder.h finds.
struct StartOptions {
    bool replaceProfile = false;
    Text profileFolder;  // with replaceProfile: the profile the folder is under (as USERPROFILE)
    bool replaceLogFolder = false;
    Text logFolder;  // with replaceLogFolder: the chat-log folder itself
    bool replaceFont = false;
    Text fontPath;  // with replaceFont: the font file; empty selects the built-in font
};

// The program-wide values the frame loop owns for the whole run.
struct MainLoop {
    StatSnapshot snapshot;
    Text title;
    Text logFolder;  // the chat-log folder; empty while the search has found none
    LogFolderSearch logFolderSearch;
    Font* font = nullptr;
    int32_t nextReload = 0;
    int32_t blinkPhase = 1;
    int32_t nextBlink = 0;
    int32_t footerPhase = 1;
    int32_t quit = 0;
    bool firstFrame = true;
};

// The program's version text, "011".
Text versionText();

// The window title: "Tallymoor 011 by Pellin (...)".
Text windowTitle();

// Runs start-up in its fixed order. False when the window could not be opened.
bool startUp(MainLoop& loop, const StartOptions& options);

// Runs one frame, its 500 ms sleep included; sets quit once a close request is seen.
void runFrame(MainLoop& loop);

// True when a timer whose deadline was set periodMs ahead has run out at tick now: the tick count
// is past the deadline, across sign change and wrap, or the deadline is further ahead than its
// period (the tick count went on more than 2^31 ms while no frame ran).
bool timerDue(int32_t now, int32_t deadline, int32_t periodMs);

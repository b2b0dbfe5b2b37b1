// board_font.cpp - the board's font, looked for in the order the board has always used.

#include "board_font.h"

#include <utility>
#include <vector>

#include "draw.h"
#include "os.h"

static constexpr const char16_t* fontPath = u"c:\\windows\\fonts\\tahoma.ttf";
// Where the fixed path finds nothing (Windows on another drive than c:, a Wine prefix whose
// Fonts folder is empty), the system's own Tahoma.
static constexpr const char16_t* fontInWindowsFolder = u"\\Fonts\\tahoma.ttf";
static constexpr const char16_t* fontFace = u"Tahoma";

Font* loadBoardFont() {
    if (Font* font = loadFont(fontPath, boardFontSizePx, smoothFontStyle)) return font;
    if (const Text windows = systemWindowsFolder(); !windows.empty()) {
        Font* font =
            loadFont(concat(windows, fontInWindowsFolder), boardFontSizePx, smoothFontStyle);
        if (font != nullptr) return font;
    }
    std::vector<unsigned char> bytes;
    if (!systemFontFile(fontFace, bytes)) return nullptr;
    return loadFontFromMemory(std::move(bytes), boardFontSizePx, smoothFontStyle);
}

// placement_test.cpp - where the window opens for each title prefix, desktop and client size.
#include <gtest/gtest.h>

#include <climits>

#include "placement.h"

namespace {

// Starts with none of the prefixes the rows below try, so it stands for any title that falls
// through to the centred spot.
const Text ownTitle =
    u"Tallymoor 011 by Pellin (type ''/STATS'' on chat window to update the view...)";

// The rows fill this by position, so reordering the fields would silently swap numbers: all six
// after the title are int32_t and would still compile.
struct Case {
    const char* name;
    Text title;
    // Client width and height, then the desktop's right and bottom edges, in the order placeWindow
    // takes them.
    int32_t w, h, right, bottom;
    // The spot expected for the window's top left corner; it may be negative, as nothing pulls a
    // centred window back on screen.
    int32_t x, y;
};

}  // namespace

// Centring halves each side before subtracting: width 1271 on 1366 gives 683 - 635 = 48, where
// halving the difference would give 47. Kestrel and Yew keep 50 units from the right and bottom
// edges: 1366 - 1270 - 50 = 46 and 768 - 655 - 50 = 63. Fenn takes only its y that way.
TEST(Placement, EachPrefixAndDesktopGivesItsSpot) {
    // Rows come in pairs around each limit. For Kestrel, 768 - 700 - 50 = 18 stands, but height
    // 701 gives 5 instead of 17; on a desktop 769 high, 720 keeps its -1. Prefixes match by exact
    // case from the first unit.
    const Case cases[] = {
        {"own title centred on 1366x768", ownTitle, 1270, 655, 1366, 768, 48, 57},
        {"own title centred on 1920x1080", ownTitle, 1270, 655, 1920, 1080, 325, 213},
        {"own title on 1024x768 is partly off screen", ownTitle, 1270, 655, 1024, 768, -123, 57},
        {"halves taken one by one", ownTitle, 1271, 655, 1366, 768, 48, 57},
        {"odd desktop halves round toward zero", ownTitle, 11, 11, 1367, 769, 678, 379},
        {"negative values round toward zero", ownTitle, 1, 3, -3, -5, -1, -3},
        {"empty title centred", u"", 100, 100, 800, 600, 350, 250},
        {"Kestrel bottom right", u"Kestrel", 1270, 655, 1366, 768, 46, 63},
        {"Kestrel with more after it", u"Kestrel's board", 1270, 655, 1366, 768, 46, 63},
        {"Kestrel 720 high on 768 starts at 5", u"Kestrel", 800, 720, 1366, 768, 516, 5},
        {"Kestrel 701 high on 768 starts at 5", u"Kestrel", 800, 701, 1366, 768, 516, 5},
        {"Kestrel 700 high on 768 keeps the formula", u"Kestrel", 800, 700, 1366, 768, 516, 18},
        {"Kestrel 720 high on 1080", u"Kestrel", 800, 720, 1920, 1080, 1070, 310},
        {"Kestrel 720 high on 769 keeps the formula", u"Kestrel", 800, 720, 1366, 769, 516, -1},
        {"Kestre is too short", u"Kestre", 1270, 655, 1366, 768, 48, 57},
        {"kestrel lower case matches nothing", u"kestrel", 1270, 655, 1366, 768, 48, 57},
        {"Yew bottom right", u"Yew tree", 1270, 655, 1366, 768, 46, 63},
        {"Yew tall on a low desktop starts at 5", u"Yew", 800, 720, 1366, 768, 516, 5},
        {"Ye is shorter than Yew", u"Ye", 1270, 655, 1366, 768, 48, 57},
        {"a leading space matches nothing", u" Yew", 1270, 655, 1366, 768, 48, 57},
        {"dot alone", u".", 1270, 655, 1366, 768, 3, 25},
        {"dot first", u".board", 1270, 655, 1920, 1080, 3, 25},
        {"Fenn keeps centred x", u"Fenn", 1270, 655, 1920, 1080, 325, 375},
        {"Fenn may go above the top", u"Fenn", 1270, 720, 1366, 768, 48, -2},
        {"FENN matches nothing", u"FENN", 1270, 655, 1920, 1080, 325, 213},
        {"fEnn matches nothing", u"fEnn", 1270, 655, 1920, 1080, 325, 213},
        {"Loom 1", u"[Loom #1", 1270, 655, 1366, 768, 30, 30},
        {"Loom 2", u"[Loom #2 and more", 1270, 655, 1366, 768, 30, 250},
        {"Loom 3", u"[Loom #3", 1270, 655, 1366, 768, 540, 30},
        {"Loom 4", u"[Loom #4", 1270, 655, 1366, 768, 540, 250},
        {"Loom 5 matches nothing", u"[Loom #5", 1270, 655, 1366, 768, 48, 57},
        {"Loom without its number matches nothing", u"[Loom #", 1270, 655, 1366, 768, 48, 57},
        // The extremes the sums can meet: they wrap around in 32 bits.
        {"centred at the largest halves", ownTitle, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX,
         INT_MAX},
        {"centred at the smallest halves", ownTitle, INT_MAX, INT_MAX, INT_MIN, INT_MIN, -INT_MAX,
         -INT_MAX},
        {"Kestrel wraps below", u"Kestrel", INT_MIN, INT_MIN, INT_MAX, INT_MAX, -51, -51},
        {"Kestrel wraps above", u"Kestrel", 1270, 655, INT_MIN, INT_MIN, INT_MAX - 1319,
         INT_MAX - 704},
        {"Yew tall on the lowest desktop", u"Yew", INT_MAX, INT_MAX, INT_MIN, INT_MIN, -49, 5},
        {"Fenn wraps", u"Fenn", 1270, INT_MAX, INT_MIN, INT_MIN, INT_MIN / 2 - 635, -49},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.name);
        const ScreenPoint at = placeWindow(c.title, c.w, c.h, c.right, c.bottom);
        // EXPECT rather than ASSERT, so a wrong x still lets y and the later rows be checked.
        EXPECT_EQ(at.x, c.x);
        EXPECT_EQ(at.y, c.y);
    }
}

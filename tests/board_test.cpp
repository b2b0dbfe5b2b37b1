// The board renderer, drawn on the headless back end: positions, colour bands, blinking changes
// and the re-base, as the recorded drawText calls show them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board.h"
#include "draw.h"
#include "draw_headless.h"
#include "support/allocations.h"

namespace {

// Draws one whole frame and returns a copy of its recorded calls. The static opens the window once
// for the test program, and opening it also turns the recording of texts on. The clear has to come
// before the grid, because present takes the texts drawn since the last clear. Returning by value
// matters: the next present overwrites the back end's own list, and some tests hold two frames at
// once. The snapshot isn't const, as drawGrid may re-base it.
std::vector<DrawnText> drawFrame(StatSnapshot& snapshot, int32_t blinkPhase) {
    static bool opened = openWindow(1270, 655, 0, 60, 0);
    EXPECT_TRUE(opened);
    setScale(1, 1);
    clear();
    drawGrid(snapshot, blinkPhase);
    present(0);
    return presentedTexts();
}

// The call drawn at (x, y), or a call with text "<none>" at (-1, -1).
DrawnText callAt(const std::vector<DrawnText>& calls, int32_t x, int32_t y) {
    // The first call at a position wins, so a second text drawn over the same spot would not show
    // up here.
    for (const DrawnText& call : calls) {
        if (call.x == x && call.y == y) return call;
    }
    DrawnText none;
    none.x = none.y = -1;
    none.text = u"<none>";
    return none;
}

std::string rgb(const DrawnText& call) {
    return std::to_string(call.red) + "," + std::to_string(call.green) + "," +
           std::to_string(call.blue);
}

// Keeps only the low byte of each unit, which is enough for the plain ASCII these tests compare.
std::string ascii(const Text& t) {
    std::string out;
    for (char16_t unit : t)
        out += static_cast<char>(unit);
    return out;
}

// Slot position: 65 rows of 10 pixels a column, columns 210 pixels apart.
int32_t column(int32_t slot) {
    // The division must come first, as it drops the remainder: slot 449 gives 449 / 65 = 6, so x
    // is 1260, and its row is 449 % 65 = 59, so y is 590.
    return slot / 65 * 210;
}
int32_t row(int32_t slot) {
    return slot % 65 * 10;
}

}  // namespace

TEST(Board, DrawsEverySlotInItsColumnAndColourBand) {
    auto s = std::make_unique<StatSnapshot>();
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        s->names[size_t(slot)] = u"Name" + intText(slot);
        // Equal old and new values leave no slot changed, so every value is drawn in the plain
        // green.
        s->current[size_t(slot)] = s->previous[size_t(slot)] = intText(slot * 2);
    }
    s->names[1] = u"AnExceptionallyLongStatisticNameOfForty";
    auto calls = drawFrame(*s, 1);
    // Every slot was filled above, so 450 x 2 = 900 calls shows that the undrawn slots are skipped
    // for their number and not for being empty.
    EXPECT_EQ(calls.size(), 900u);  // a name and a value per drawn slot, nothing for 450..499

    struct Case {
        int32_t slot;
        const char* colour;
    };
    // The neighbours 53 and 54, 117 and 118, and 215 and 216 lie on either side of a colour
    // change, so a band edge that moves by one slot fails here.
    const Case cases[] = {{0, "255,255,100"},   {1, "150,150,200"},   {21, "255,150,100"},
                          {31, "255,150,100"},  {45, "255,150,100"},  {52, "150,150,150"},
                          {53, "150,150,150"},  {54, "150,150,200"},  {98, "150,150,150"},
                          {117, "150,150,150"}, {118, "150,150,200"}, {152, "150,150,150"},
                          {181, "150,150,150"}, {196, "150,150,150"}, {205, "150,150,150"},
                          {215, "150,150,150"}, {216, "150,150,200"}, {449, "150,150,200"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        DrawnText name = callAt(calls, column(c.slot) + 4, row(c.slot));
        EXPECT_EQ(rgb(name), c.colour);
        // A name always takes 31 units: short ones are filled up with spaces, long ones cut. That
        // is why the checks below compare only the start of Name65 and Name449.
        EXPECT_EQ(name.text.size(), 31u);
        DrawnText value = callAt(calls, column(c.slot) + 165, row(c.slot));
        EXPECT_EQ(value.text, intText(c.slot * 2));
        EXPECT_EQ(rgb(value), "0,200,0");
    }
    EXPECT_EQ(ascii(callAt(calls, 4, 10).text), "AnExceptionallyLongStatisticNam");
    EXPECT_EQ(ascii(callAt(calls, 214, 0).text).substr(0, 6), "Name65");
    EXPECT_EQ(ascii(callAt(calls, 1264, 590).text).substr(0, 7), "Name449");
}

TEST(Board, EmptySlotsDrawBlankNamesAndEmptyValues) {
    auto s = std::make_unique<StatSnapshot>();
    auto calls = drawFrame(*s, 1);
    ASSERT_EQ(calls.size(), 900u);
    // The calls alternate, each slot's name and then its value. An empty slot still makes both, so
    // the count stays at 900.
    EXPECT_EQ(calls[0].text, Text(31, u' '));
    EXPECT_EQ(calls[1].text, u"");
    EXPECT_EQ(rgb(calls[1]), "0,200,0");
}

TEST(Board, ChangedSlotsBlinkBetweenTheValueAndTheChange) {
    struct Case {
        const char* name;
        int32_t slot;
        const char16_t* before;
        const char16_t* now;
        const char16_t* mark;  // drawn at x + 170 in fuchsia in phase -1
    };
    const Case cases[] = {
        {"a rise", 3, u"100", u"134", u"+34.00"},
        {"a fall", 4, u"100", u"95", u"-5.00"},
        {"a large rise", 70, u"0", u"123456", u"+12345"},
        {"the old value is not rounded", 5, u"2.9", u"3", u"+0.100"},
        {"a small fall", 6, u"100.2", u"100.1", u"-0.10"},
        {"no number counts as 0", 7, u"abc", u"5x", u"+5.000"},
        {"to no number", 8, u"7", u"", u"-7.00"},
        // A text that changes while its number does not has a difference of zero, with no "+".
        {"the same number written anew", 9, u"1", u"1.0", u"0.000"},
        {"one word for another", 10, u"abc", u"xyz", u"0.000"},
        {"a fall to minus zero", 11, u"0", u"-0", u"-0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_unique<StatSnapshot>();
        s->previous[size_t(c.slot)] = c.before;
        s->current[size_t(c.slot)] = c.now;
        const int32_t x = column(c.slot), y = row(c.slot);

        auto on = drawFrame(*s, 1);
        DrawnText value = callAt(on, x + 165, y);
        EXPECT_EQ(value.text, Text(c.now));
        EXPECT_EQ(rgb(value), "255,255,255");
        EXPECT_EQ(callAt(on, x + 170, y).text, u"<none>");

        auto off = drawFrame(*s, -1);
        DrawnText mark = callAt(off, x + 170, y);
        EXPECT_EQ(ascii(mark.text), ascii(c.mark));
        EXPECT_EQ(rgb(mark), "255,0,255");
        EXPECT_EQ(callAt(off, x + 165, y).text, u"<none>");
    }
}

TEST(Board, WatchedSlotsShowTheNewValueInYellowInsteadOfAChange) {
    // These slots lie in both of the first two columns, 12 to 14 in the first and 77 and 78 in the
    // second.
    for (int32_t slot : {12, 13, 14, 77, 78}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        auto s = std::make_unique<StatSnapshot>();
        s->previous[size_t(slot)] = u"10";
        s->current[size_t(slot)] = u"12";
        auto off = drawFrame(*s, -1);
        DrawnText value = callAt(off, column(slot) + 165, row(slot));
        EXPECT_EQ(value.text, u"12");
        EXPECT_EQ(rgb(value), "255,255,0");
        EXPECT_EQ(callAt(off, column(slot) + 170, row(slot)).text, u"<none>");
        auto on = drawFrame(*s, 1);
        EXPECT_EQ(rgb(callAt(on, column(slot) + 165, row(slot))), "255,255,255");
    }
}

// Sixty changed slots, not watched ones, 1 to 3: 20..79 less 77 and 78, plus 80 and 81.
static std::vector<int32_t> changeSixtySlots(StatSnapshot& s) {
    std::vector<int32_t> changed;
    for (int32_t slot = 20; changed.size() < 60; ++slot) {
        if (slot == 77 || slot == 78) continue;
        changed.push_back(slot);
        s.previous[size_t(slot)] = u"1";
        s.current[size_t(slot)] = u"3";
    }
    return changed;
}

TEST(Board, MoreThanFiftyChangesReBaseTheSnapshot) {
    auto s = std::make_unique<StatSnapshot>();
    const std::vector<int32_t> changed = changeSixtySlots(*s);
    s->current[size_t(changed[50])] = u"2.9";
    const int32_t rebased = changed[50];  // the 51st changed slot
    auto off = drawFrame(*s, -1);
    for (size_t k = 0; k < changed.size(); ++k) {
        int32_t slot = changed[k];
        SCOPED_TRACE("changed slot " + std::to_string(k + 1));
        DrawnText mark = callAt(off, column(slot) + 170, row(slot));
        if (k < 50) {
            EXPECT_EQ(mark.text, u"+2.000");
        } else if (slot == rebased) {
            // Still drawn as changed, with its real change, not 2.9 less itself.
            EXPECT_EQ(mark.text, u"+1.900");
            EXPECT_EQ(rgb(mark), "255,0,255");
        } else {
            EXPECT_EQ(mark.text, u"<none>");
            EXPECT_EQ(rgb(callAt(off, column(slot) + 165, row(slot))), "0,200,0");
        }
    }
    EXPECT_EQ(s->previous[size_t(changed[59])], u"3");
    auto next = drawFrame(*s, -1);
    for (int32_t slot : changed)
        EXPECT_EQ(callAt(next, column(slot) + 170, row(slot)).text, u"<none>");
}

// A re-base that can not have the memory for its copies leaves the snapshot as it was: the frame
// goes on, every changed slot drawn with its change, and the first frame with room re-bases.
TEST(Board, AReBaseWithoutMemoryLeavesTheSnapshotAsItWas) {
    auto s = std::make_unique<StatSnapshot>();
    const std::vector<int32_t> changed = changeSixtySlots(*s);
    s->current[25] = Text(size_t(3) << 20, u'7');  // 6 MiB to copy
    std::vector<DrawnText> off;
    {
        AllocationLimit limit(4u << 20);  // room for the surface, should this open the window
        EXPECT_NO_THROW(off = drawFrame(*s, -1));
    }
    for (int32_t slot : changed) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(s->previous[size_t(slot)], u"1");
        if (slot != 25) {
            EXPECT_EQ(callAt(off, column(slot) + 170, row(slot)).text, u"+2.000");
        }
    }
    drawFrame(*s, -1);
    EXPECT_TRUE(s->previous[25] == s->current[25]);
    EXPECT_EQ(s->previous[size_t(changed[59])], u"3");
}

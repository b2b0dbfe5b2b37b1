// The stats line parser and the snapshot's rotation: what the board will find in the slots.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stats_line.h"

namespace {

// Keeps line as the chat-log reader would, then parses it.
void parseLine(StatSnapshot& snapshot, const Text& line) {
    int32_t start = findFrom(line, u"] ", 1) + 1;
    snapshot.keptLine = line;
    snapshot.keptStart = start;
    parse(snapshot);
}

std::unique_ptr<StatSnapshot> freshSnapshot() {
    return std::make_unique<StatSnapshot>();
}

}  // namespace

TEST(StatsLine, SplitsTimestampAndPairs) {
    auto s = freshSnapshot();
    parseLine(*s, u"[T1] AdventurerLevel: 80 Gold: 5 ");
    EXPECT_EQ(s->timestamp, u"[T1");
    EXPECT_EQ(s->parsedCount, 2);
    EXPECT_EQ(s->names[0], u"AdventurerLevel");
    EXPECT_EQ(s->current[0], u"80");
    EXPECT_EQ(s->names[1], u"Gold");
    EXPECT_EQ(s->current[1], u"5");
    EXPECT_EQ(s->updateCount, 1);
}

TEST(StatsLine, FirstOutputShowsNoChangesAndANewTimestampRotates) {
    auto s = freshSnapshot();
    parseLine(*s, u"[T1] AdventurerLevel: 80 Gold: 5 ");
    EXPECT_EQ(s->previous[0], u"80");
    EXPECT_EQ(s->previous[1], u"5");

    parseLine(*s, u"[T2] AdventurerLevel: 81 Gold: 7 ");
    EXPECT_EQ(s->updateCount, 2);
    EXPECT_EQ(s->timestamp, u"[T2");
    EXPECT_EQ(s->previous[0], u"80");
    EXPECT_EQ(s->current[0], u"81");
    EXPECT_EQ(s->previous[1], u"5");
    EXPECT_EQ(s->current[1], u"7");

    // The same output parsed again on the next reload changes nothing.
    parseLine(*s, u"[T2] AdventurerLevel: 81 Gold: 7 ");
    EXPECT_EQ(s->updateCount, 2);
    EXPECT_EQ(s->previous[0], u"80");
    EXPECT_EQ(s->current[1], u"7");
}

TEST(StatsLine, ShorterOutputLeavesLaterSlotsAsTheyWere) {
    auto s = freshSnapshot();
    Text first = u"[T1] ";
    Text second = u"[T2] ";
    for (int i = 0; i < 300; ++i) {
        Text pair = concat(concat(u"Adventurer", intText(i)), concat(u": ", intText(i)));
        first = concat(concat(first, pair), u" ");
        if (i < 200) second = concat(concat(second, pair), u"0 ");
    }
    parseLine(*s, first);
    EXPECT_EQ(s->parsedCount, 300);
    parseLine(*s, second);
    EXPECT_EQ(s->parsedCount, 200);
    EXPECT_EQ(s->current[199], u"1990");
    EXPECT_EQ(s->names[250], u"Adventurer250");
    EXPECT_EQ(s->current[250], u"250");
    EXPECT_EQ(s->previous[250], u"250");  // rotated from current: the same text
}

TEST(StatsLine, RotationLeavesSlotsBeyondTheBoardAlone) {
    auto s = freshSnapshot();
    s->current[449] = u"a";
    s->current[450] = u"b";
    s->previous[450] = u"old";
    rotate(*s);
    EXPECT_EQ(s->previous[449], u"a");
    EXPECT_EQ(s->previous[450], u"old");
}

TEST(StatsLine, OddLinesGiveTheSlotsTheirRulesSay) {
    struct Case {
        const char* name;
        Text line;
        int32_t parsed;
        Text timestamp;
        Text name0, value0, name1, value1;
    };
    const Case cases[] = {
        {"nothing kept yet", u"", 1, u"", u"", u"", u"", u""},
        {"last value without a space", u"[T] AdventurerLevel: 80 Gold: 5", 2, u"[T",
         u"AdventurerLevel", u"80", u"Gold", u""},
        {"name without a colon loses its last unit", u"[T] AdventurerLevel 80 Gold: 5 ", 2, u"[T",
         u"AdventurerLeve", u"80", u"Gold", u"5"},
        {"two spaces shift the pairing", u"[T] AdventurerLevel: 80  Gold: 5 Xp: 9 ", 3, u"[T",
         u"AdventurerLevel", u"80", u"", u"Gold:"},
        {"no space after the head", u"[T]AdventurerLevel:80", 1, u"", u"", u"", u"", u""},
        {"no spaces in the pairs", u"[T] AdventurerLevel:80,Gold:5", 1, u"[T", u"", u"", u"", u""},
        {"leftover without a space is dropped", u"[T] AdventurerLevel: 80 Gold: 12345", 2, u"[T",
         u"AdventurerLevel", u"80", u"Gold", u""},
        {"no head", u"xAdventurer: 3 Gold: 4 ", 2, u"", u"Adventurer", u"3", u"Gold", u"4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = freshSnapshot();
        if (c.line.empty()) {
            parse(*s);  // nothing kept: keptLine empty, keptStart 0
        } else if (findFrom(c.line, u"] ", 1) == 0) {
            s->keptLine = c.line;
            s->keptStart = 1;
            parse(*s);
        } else {
            parseLine(*s, c.line);
        }
        EXPECT_EQ(s->parsedCount, c.parsed);
        EXPECT_EQ(s->timestamp, c.timestamp);
        EXPECT_EQ(s->names[0], c.name0);
        EXPECT_EQ(s->current[0], c.value0);
        EXPECT_EQ(s->names[1], c.name1);
        EXPECT_EQ(s->current[1], c.value1);
    }
}

TEST(StatsLine, PairsBeyondTheLastSlotAreDropped) {
    auto s = freshSnapshot();
    std::u16string line = u"[T] ";
    for (int i = 0; i < 10000; ++i)
        line += u"AdventurerX: " + intText(i) + u" ";
    parseLine(*s, line);
    EXPECT_EQ(s->parsedCount, slotCount);
    EXPECT_EQ(s->current[499], u"499");
}

TEST(StatsLine, ManyPairsInALongLineParseInOnePass) {
    // A 20 MB line of pairs: walking it by index keeps this quick; cutting it anew per pair
    // would copy the whole rest 500 times.
    auto s = freshSnapshot();
    Text line = u"[T] Adventurer: 1 " + Text(20'000'000, u'x') + u": 2 ";
    parseLine(*s, line);
    EXPECT_EQ(s->parsedCount, 2);
    EXPECT_EQ(s->current[1], u"2");
    EXPECT_EQ(s->names[1].size(), 20'000'000u);
}

// Parsing an unchanged line again leaves every slot's storage as it was, while a new output with
// the same huge value still rotates it whole into previous, and a value that shrinks lets its
// large buffer go.
TEST(StatsLine, AnUnchangedLineParsedAgainCopiesNothing) {
    auto s = freshSnapshot();
    const Text huge(1'000'000, u'8');
    const Text pairs = u"] AdventurerLevel: 80 Huge: " + huge + u" Gold: 5 " + huge + u"x: 7 ";
    const auto storage = [&s] {
        std::vector<const char16_t*> at;
        for (int32_t slot = 0; slot < s->parsedCount; ++slot)
            for (const Text* table :
                 {&s->names[size_t(slot)], &s->current[size_t(slot)], &s->previous[size_t(slot)]})
                at.push_back(table->data());
        return at;
    };
    for (const char16_t* stamp : {u"[T1", u"[T2"}) {
        SCOPED_TRACE(testing::Message() << "stamp " << Text(stamp).size());
        parseLine(*s, stamp + pairs);
        const std::vector<const char16_t*> before = storage();
        const int32_t updates = s->updateCount;
        parseLine(*s, stamp + pairs);
        EXPECT_EQ(storage(), before);
        EXPECT_EQ(s->updateCount, updates);
        EXPECT_EQ(s->timestamp, stamp);
        ASSERT_EQ(s->parsedCount, 4);
        EXPECT_TRUE(s->current[1] == huge);
        EXPECT_TRUE(s->previous[1] == huge);  // first output, then rotated whole
        EXPECT_TRUE(s->names[3] == huge + u"x");
        EXPECT_EQ(s->current[3], u"7");
    }

    parseLine(*s, u"[T3] AdventurerLevel: 81 Huge: 1 ");
    EXPECT_EQ(s->current[1], u"1");
    EXPECT_TRUE(s->previous[1] == huge);
    EXPECT_LT(s->current[1].capacity(), 1000u);
}

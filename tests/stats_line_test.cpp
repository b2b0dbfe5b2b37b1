// The stats line parser and the snapshot's rotation: what the board will find in the slots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "stats_line.h"
#include "support/allocations.h"

// The same cases run over the plain search for spaces (stats_line_plain_test) under their own name.
#ifdef TALLYMOOR_PLAIN_SEARCH
#define STATS_LINE_SUITE StatsLinePlain
#else
#define STATS_LINE_SUITE StatsLine
#endif

namespace {

// Keeps line as the chat-log reader would, then parses it.
void parseLine(StatSnapshot& snapshot, const Text& line) {
    int32_t start = findFrom(line, u"] ", 1) + 1;
    Text(line).swap(snapshot.keptLine);  // a text of its own, as the reader's
    snapshot.keptStart = start;
    parse(snapshot);
}

std::unique_ptr<StatSnapshot> freshSnapshot() {
    return std::make_unique<StatSnapshot>();
}

}  // namespace

TEST(STATS_LINE_SUITE, SplitsTimestampAndPairs) {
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

TEST(STATS_LINE_SUITE, FirstOutputShowsNoChangesAndANewTimestampRotates) {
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

TEST(STATS_LINE_SUITE, ShorterOutputLeavesLaterSlotsAsTheyWere) {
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

TEST(STATS_LINE_SUITE, RotationLeavesSlotsBeyondTheBoardAlone) {
    auto s = freshSnapshot();
    s->current[449] = u"a";
    s->current[450] = u"b";
    s->previous[450] = u"old";
    rotate(*s);
    EXPECT_EQ(s->previous[449], u"a");
    EXPECT_EQ(s->previous[450], u"old");
}

TEST(STATS_LINE_SUITE, OddLinesGiveTheSlotsTheirRulesSay) {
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
        // The loop goes round again while four or more units are left.
        {"four units left make one more pair", u"[T] Adventurer: 1 x: 2", 2, u"[T", u"Adventurer",
         u"1", u"x", u""},
        {"three units left end the line", u"[T] Adventurer: 1 x 2", 1, u"[T", u"Adventurer", u"1",
         u"", u""},
    };
    // Each line over a fresh snapshot, and over one whose slots hold other texts, which the line
    // must replace (an empty value included).
    for (const Case& c : cases) {
        for (const bool heldOthers : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (heldOthers ? ", over other texts" : ""));
            auto s = freshSnapshot();
            if (heldOthers && c.line.empty()) continue;  // a line kept before is no longer nothing
            if (heldOthers) parseLine(*s, u"[T0] Older: 7 Oldest: 8 ");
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
            EXPECT_EQ(s->names[1], heldOthers && c.parsed < 2 ? Text(u"Oldest") : c.name1);
            EXPECT_EQ(s->current[1], heldOthers && c.parsed < 2 ? Text(u"8") : c.value1);
        }
    }
}

TEST(STATS_LINE_SUITE, PairsBeyondTheLastSlotAreDropped) {
    auto s = freshSnapshot();
    std::u16string line = u"[T] ";
    for (int i = 0; i < 10000; ++i)
        line += u"AdventurerX: " + intText(i) + u" ";
    parseLine(*s, line);
    EXPECT_EQ(s->parsedCount, slotCount);
    EXPECT_EQ(s->current[499], u"499");
}

TEST(STATS_LINE_SUITE, ManyPairsInALongLineParseInOnePass) {
    // A 20 MB line of 500 pairs: walking it by index keeps this quick; cutting it anew per pair
    // would copy the whole rest 500 times.
    auto s = freshSnapshot();
    Text line = u"[T] Adventurer: 1 ";
    const size_t nameUnits = 40'000;
    for (int32_t pair = 1; pair < 500; ++pair) {
        const std::string value = std::to_string(pair);
        line += Text(nameUnits, char16_t(u'a' + pair % 26)) + u": " +
                Text(value.begin(), value.end()) + u" ";
    }
    parseLine(*s, line);
    ASSERT_EQ(s->parsedCount, 500);
    EXPECT_EQ(s->names[0], u"Adventurer");
    EXPECT_EQ(s->current[0], u"1");
    for (int32_t pair = 1; pair < 500; ++pair) {
        const std::string value = std::to_string(pair);
        ASSERT_EQ(s->names[size_t(pair)], Text(nameUnits, char16_t(u'a' + pair % 26))) << pair;
        ASSERT_EQ(s->current[size_t(pair)], Text(value.begin(), value.end())) << pair;
    }
}

// Parsing an unchanged line again leaves every slot's storage as it was, while a new output with
// the same huge value still rotates it whole into previous, and a value that shrinks lets its
// large buffer go.
TEST(STATS_LINE_SUITE, AnUnchangedLineParsedAgainCopiesNothing) {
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

namespace {

// The parse as its rules read, cutting the rest of the line anew for every pair; it ends where a
// rest of 4 or more units holds no space, and at the last slot.
void parseByCutting(StatSnapshot& s) {
    const Text& line = s.keptLine;
    const int32_t length = int32_t(line.size());
    Text stamp = slice(line, 0, s.keptStart - 2);
    if (compareText(stamp, s.timestamp) != 0) {
        rotate(s);
        s.timestamp = stamp;
        s.updateCount += 1;
    }
    int32_t from = s.keptStart;
    if (compareText(slice(line, from, from + 1), u" ") == 0) from += 1;
    Text rest = slice(line, from, length);
    s.parsedCount = 0;
    do {
        const auto k = size_t(s.parsedCount);
        int32_t i = findFrom(rest, u" ", 1) - 1;
        s.names[k] = slice(rest, 0, i - 1);
        rest = slice(rest, i + 1, int32_t(rest.size()));
        i = findFrom(rest, u" ", 1) - 1;
        s.current[k] = slice(rest, 0, i);
        if (s.updateCount == 1) s.previous[k] = s.current[k];
        rest = slice(rest, i + 1, int32_t(rest.size()));
        s.parsedCount += 1;
    } while (rest.size() >= 4 && findFrom(rest, u" ", 1) != 0 && s.parsedCount < slotCount);
}

void expectSameSnapshot(const StatSnapshot& a, const StatSnapshot& b) {
    EXPECT_EQ(a.parsedCount, b.parsedCount);
    EXPECT_EQ(a.updateCount, b.updateCount);
    EXPECT_TRUE(a.timestamp == b.timestamp);
    for (size_t k = 0; k < size_t(slotCount); ++k) {
        SCOPED_TRACE(testing::Message() << "slot " << k);
        ASSERT_TRUE(a.names[k] == b.names[k]);
        ASSERT_TRUE(a.current[k] == b.current[k]);
        ASSERT_TRUE(a.previous[k] == b.previous[k]);
    }
}

}  // namespace

// Lines made of the few units that steer the split, at lengths around the search's block sizes,
// parsed one after another into one snapshot: the same slots as cutting the line pair by pair.
TEST(STATS_LINE_SUITE, SplitsAsCuttingTheLinePairByPairWould) {
    auto fast = freshSnapshot();
    auto cut = freshSnapshot();
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const char16_t alphabet[] = {u'a', u'b', u':', u' ', u' ', u']', u'x'};
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const uint32_t length = round % 50 == 0 ? 4000 + next(3000) : next(120);
        Text line;
        for (uint32_t i = 0; i < length; ++i) {
            // Some rounds have long names and values, some few units between spaces.
            line += round % 5 == 1 ? (next(30) == 0 ? u' ' : alphabet[next(2)])
                                   : alphabet[next(round % 3 == 0 ? 4 : 7)];
        }
        if (round % 7 == 0 && !fast->keptLine.empty()) line = fast->keptLine;  // parsed again
        if (round % 7 == 3 && !fast->keptLine.empty()) {
            // The line before with one unit changed: each slot but one reads as it was.
            line = fast->keptLine;
            line[next(uint32_t(line.size()))] = alphabet[next(7)];
        }
        const int32_t head = findFrom(line, u"] ", 1);
        for (StatSnapshot* s : {fast.get(), cut.get()}) {
            s->keptLine = line;
            s->keptStart = head == 0 ? (line.empty() ? 0 : 1) : head + 1;
        }
        parse(*fast);
        parseByCutting(*cut);
        expectSameSnapshot(*fast, *cut);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// A stats line whose texts can not all be had is as a line that is not kept: the snapshot stays
// exactly as it was, wherever the text that fails lies, and the next parse takes the line.
TEST(STATS_LINE_SUITE, ALineTooLargeToHoldLeavesTheSnapshotAsItWas) {
    const Text huge(600'000, u'9');  // 1.2 MB a copy
    struct Case {
        const char* name;
        bool firstEver;
        Text line;
    };
    const Case cases[] = {
        {"first line ever, huge value", true,
         u"[T2] AdventurerLevel: 81 Big: " + huge + u" Gold: 7 "},
        {"new output, huge last value", false,
         u"[T2] AdventurerLevel: 81 Gold: 7 Big: " + huge + u" "},
        {"new output, huge name", false, u"[T2] AdventurerLevel: 81 " + huge + u": 3 "},
        {"new output, huge timestamp", false, u"[T2" + huge + u"] AdventurerLevel: 81 Gold: 7 "},
        {"same output, huge value", false, u"[T1] AdventurerLevel: 80 Gold: " + huge + u" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = freshSnapshot();
        if (!c.firstEver) parseLine(*s, u"[T1] AdventurerLevel: 80 Gold: 5 Xp: 9 ");
        const auto before = std::make_unique<StatSnapshot>(*s);
        Text line = c.line;
        s->keptLine = line;
        s->keptStart = findFrom(line, u"] ", 1) + 1;
        before->keptLine = s->keptLine;
        before->keptStart = s->keptStart;

        {
            AllocationLimit limit(1'000'000);
            parse(*s);
        }
        expectSameSnapshot(*s, *before);

        parse(*s);  // the next reload, with room again
        auto cut = std::make_unique<StatSnapshot>(*before);
        parseByCutting(*cut);
        expectSameSnapshot(*s, *cut);
    }
}

// Once ordinary outputs have replaced an output with a huge value, the parse holds no more memory
// than before it: no slot, and none of the texts it builds aside, keeps the value's room.
TEST(STATS_LINE_SUITE, AHugeValueGivesItsMemoryBackOnceReplaced) {
    auto s = freshSnapshot();
    parseLine(*s, u"[T1] AdventurerLevel: 80 Gold: 5 Xp: 9 ");
    const size_t before = heldBytes();
    parseLine(*s, u"[T2] AdventurerLevel: 80 Gold: " + Text(size_t(32) << 20, u'7') + u" Xp: 9 ");
    ASSERT_EQ(s->current[1].size(), size_t(32) << 20);
    parseLine(*s, u"[T3] AdventurerLevel: 81 Gold: 6 Xp: 9 ");
    parseLine(*s, u"[T4] AdventurerLevel: 82 Gold: 7 Xp: 9 ");
    EXPECT_EQ(s->previous[1], u"6");
    EXPECT_LT(heldBytes(), before + 4096) << "bytes held before the huge value: " << before;
}

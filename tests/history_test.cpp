// The history through the real OS services: its outputs against the forward reading of every
// stats line, the summary's gains on a hand-made table of sessions, and the chart's pixels.
// Each test writes its own chat-log folder under the system's temp folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chart.h"
#include "history.h"
#include "snapshot.h"
#include "stats_line.h"
#include "summary.h"
#include "support/forward_read.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

struct LogFolder {
    TempDir folder{"tallymoor-history"};
    Text text() const { return Text(folder.path.u16string()); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(folder.path / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

static std::string bytesOf(const Text& text) {
    std::string bytes;
    for (const char16_t unit : text)
        bytes += char(unit);
    return bytes;
}

// The outputs of one log, in their places, as the history holds them and as the forward reading
// and the board's parser give them: timestamp, then each name and value.
static std::vector<std::vector<std::string>> outputsOfLog(const History& history, uint32_t log) {
    std::vector<const Output*> outputs;
    for (const Output& output : history.outputs)
        if (output.log == log) outputs.push_back(&output);
    std::sort(outputs.begin(), outputs.end(),
              [](const Output* a, const Output* b) { return a->place < b->place; });
    std::vector<std::vector<std::string>> rows;
    for (const Output* output : outputs) {
        std::vector<std::string> row = {std::string(stampOf(history, *output))};
        for (uint32_t k = 0; k < output->pairCount; ++k) {
            row.emplace_back(pairNameOf(history, *output, k));
            row.emplace_back(pairValueOf(history, *output, k));
        }
        rows.push_back(row);
    }
    return rows;
}

static std::vector<std::vector<std::string>> forwardOutputs(const std::string& bytes) {
    std::vector<std::vector<std::string>> rows;
    auto snapshot = std::make_unique<StatSnapshot>();
    eachStatsLineForwards(bytes, [&](const Text& line, int32_t start) {
        snapshot->keptLine = line;
        snapshot->keptStart = start;
        parse(*snapshot);
        std::vector<std::string> row = {bytesOf(snapshot->timestamp)};
        for (int32_t k = 0; k < snapshot->parsedCount; ++k) {
            row.push_back(bytesOf(snapshot->names[size_t(k)]));
            row.push_back(bytesOf(snapshot->current[size_t(k)]));
        }
        rows.push_back(row);
    });
    return rows;
}

// Random logs of pieces that make and break stats lines (CRs in the word, zero bytes, a later
// "] ", no "] "), some of them long enough that lines cross the reader's 1 MiB reads.
TEST(History, OutputsAreEveryStatsLineOfEachLogParsed) {
    std::vector<std::string> pieces = lineMakingPieces();
    pieces.insert(pieces.end(),
                  {"[12/20/2026 9:00:05 PM] ", "Gold: 5 ", "[T] AdventurerLevel: 80 Gold: 5 ",
                   "[1/2/2027 12:00:00 AM] AdventurerExperience: 1,5 \xe9: \"q\" "});
    std::mt19937 random(20270104);
    for (int round = 0; round < 40; ++round) {
        LogFolder logs;
        std::vector<std::string> contents;
        for (int log = 0; log < 3; ++log) {
            std::string bytes;
            const int count = int(random() % 400);
            for (int i = 0; i < count; ++i) {
                if (round % 10 == 0 && random() % 64 == 0)
                    bytes += std::string(random() % (600 * 1024), random() % 2 ? 'y' : '\r');
                bytes += pieces[random() % pieces.size()];
            }
            contents.push_back(bytes);
            logs.write("SotAChatLog_Av" + std::to_string(log) + "_2026-12-2" + std::to_string(log) +
                           ".txt",
                       bytes);
        }
        History history;
        ASSERT_TRUE(readHistory(logs.text(), HistoryFilter(), history));
        ASSERT_EQ(history.logs.size(), contents.size());
        for (uint32_t log = 0; log < history.logs.size(); ++log) {
            SCOPED_TRACE("round " + std::to_string(round) + ", log " + std::to_string(log));
            const size_t which = size_t(history.logs[log][14] - u'0');
            ASSERT_EQ(outputsOfLog(history, log), forwardOutputs(contents[which]));
        }
    }
}

// A log of statistics at the times given: each line "[M/D/YYYY h:mm:ss AM] Adventurer..." with the
// pairs as given.
static std::string statsLine(const std::string& stamp, const std::string& pairs) {
    return "[" + stamp + "] Pellin: /stats\r\n[" + stamp + "] " + pairs + " \r\n";
}

TEST(History, OutputsSortByAvatarAndTimeAndUntimedOnesKeepTheirPlace) {
    LogFolder logs;
    logs.write("SotAChatLog_Zed_2026-12-20.txt",
               statsLine("12/20/2026 9:00:05 PM", "AdventurerExperience: 5"));
    logs.write("SotAChatLog_Ann_2026-12-21.txt",
               statsLine("12/21/2026 12:30:00 AM", "AdventurerExperience: 3") +
                   statsLine("no time", "AdventurerExperience: 4") +
                   statsLine("12/21/2026 1:00:00 AM", "AdventurerExperience: 6"));
    logs.write("SotAChatLog_Ann_2026-12-20.txt",
               statsLine("12/20/2026 11:59:59 PM", "AdventurerExperience: 2"));
    logs.write("notes.txt", statsLine("12/19/2026 8:00:00 AM", "AdventurerExperience: 1"));
    History history;
    ASSERT_TRUE(readHistory(logs.text(), HistoryFilter(), history));
    std::vector<std::string> seen;
    for (const Output& output : history.outputs)
        seen.push_back(history.avatars[output.avatar] + " " +
                       std::string(pairValueOf(history, output, 0)));
    // The log without the game's name has no avatar's name, and sorts first.
    EXPECT_EQ(seen, (std::vector<std::string>{" 1", "Ann 2", "Ann 3", "Ann 4", "Ann 6", "Zed 5"}));
    const LocalTime t = timeOf(history.outputs[2].seconds);
    EXPECT_EQ(isoTime(t), "2026-12-21T00:30:00");
    EXPECT_FALSE(history.outputs[3].timed);
}

TEST(History, TimestampsAndLogNames) {
    struct Case {
        const char* stamp;
        const char* iso;  // null: no time
    };
    const Case cases[] = {
        {"[12/20/2026 9:00:05 PM", "2026-12-20T21:00:05"},
        {"[12/21/2026 08:03:05 PM", "2026-12-21T20:03:05"},
        {"1/2/2027 12:00:00 AM", "2027-01-02T00:00:00"},
        {"[1/2/2027 12:59:59 PM", "2027-01-02T12:59:59"},
        {"[2/29/2028 1:00:00 AM", "2028-02-29T01:00:00"},
        {"[2/29/2027 1:00:00 AM", nullptr},
        {"[12/20/2026 13:00:05 PM", nullptr},
        {"[12/20/2026 9:00:05", nullptr},
        {"[12/20/2026 9:00:05 PM x", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        LocalTime t;
        ASSERT_EQ(readTimestamp(c.stamp, t), c.iso != nullptr);
        if (c.iso != nullptr) {
            EXPECT_EQ(isoTime(t), c.iso);
            EXPECT_EQ(isoTime(timeOf(secondsOf(t))), c.iso);
        }
    }
    Text avatar;
    LocalTime day;
    ASSERT_TRUE(logNameParts(u"SotAChatLog_Lord_British_2026-12-20.txt", avatar, day));
    EXPECT_EQ(avatar, u"Lord_British");
    EXPECT_EQ(isoTime(day), "2026-12-20T00:00:00");
    EXPECT_FALSE(logNameParts(u"SotAChatLog_2026-12-20.txt", avatar, day));
    EXPECT_FALSE(logNameParts(u"SotAChatLog_Pellin_2026-13-20.txt", avatar, day));
}

TEST(History, TextsAreUtf8WhereTheyAreAndLatin1WhereNot) {
    struct Case {
        std::string bytes, utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},    // UTF-8 as it is
        {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},            // Latin-1 bytes
        {"\xe2\x82\xac", "\xe2\x82\xac"},              // the euro sign
        {"\xe2\x82", "\xc3\xa2\xc2\x82"},              // a sequence cut short
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // an overlong one
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
    };
    for (const Case& c : cases) {
        std::string out;
        appendAsUtf8(out, c.bytes);
        EXPECT_EQ(out, c.utf8) << c.bytes;
    }
}

// The gains of the summary's days and sessions, on outputs of two avatars: one plays with a break
// of more than an hour, loses Gold, and plays on past midnight.
TEST(History, SummaryGainsAndRatesPerDayAndSession) {
    LogFolder logs;
    logs.write(
        "SotAChatLog_Pellin_2026-12-20.txt",
        statsLine("12/20/2026 8:00:00 PM", "AdventurerExperience: 1000 Gold: 100") +
            statsLine("12/20/2026 8:30:00 PM", "AdventurerExperience: 1600 Gold: 50") +
            // More than an hour later: a second session, whose next gap of an hour exactly goes on.
            statsLine("12/20/2026 10:00:01 PM", "AdventurerExperience: 1600 Gold: 70") +
            statsLine("12/20/2026 10:45:00 PM", "AdventurerExperience: 2000 Gold: 80") +
            statsLine("12/20/2026 11:45:00 PM", "AdventurerExperience: 2500 Gold: 90"));
    logs.write("SotAChatLog_Pellin_2026-12-21.txt",
               statsLine("12/21/2026 12:15:00 AM", "AdventurerExperience: 3100 Gold: 90") +
                   statsLine("12/21/2026 12:45:00 AM", "AdventurerExperience: 3400 Gold: 90.5"));
    logs.write("SotAChatLog_Ann_2026-12-21.txt",
               statsLine("12/21/2026 7:00:00 PM", "AdventurerExperience: 10 Gold: 1"));
    History history;
    ASSERT_TRUE(readHistory(logs.text(), HistoryFilter(), history));
    const std::vector<AvatarDay> days = summarise(history, {});
    ASSERT_EQ(days.size(), 3u);

    auto gains = [&](const Span& span) {
        std::string text;
        for (const Gain& gain : span.gains)
            text += history.names[gain.name] + " " + gain.gain + " " + gain.perHour + "; ";
        return text;
    };
    // Ann: one output, nothing rose.
    EXPECT_EQ(history.avatars[days[0].avatar], "Ann");
    EXPECT_EQ(gains(days[0].whole), "");
    // Pellin's first day: 20:00 to 23:45; Gold fell and rose again, to less than it began with.
    EXPECT_EQ(history.avatars[days[1].avatar], "Pellin");
    EXPECT_EQ(isoTime(days[1].day), "2026-12-20T00:00:00");
    EXPECT_EQ(gains(days[1].whole), "AdventurerExperience +1,500 400; ");
    ASSERT_EQ(days[1].sessions.size(), 2u);
    EXPECT_EQ(gains(days[1].sessions[0]), "AdventurerExperience +600 1,200; ");
    // The second session runs past midnight and counts whole under the day it began.
    EXPECT_EQ(isoTime(timeOf(history.outputs[days[1].sessions[1].last].seconds)),
              "2026-12-21T00:45:00");
    EXPECT_EQ(gains(days[1].sessions[1]), "AdventurerExperience +1,800 655; Gold +20.5 7.5; ");
    // The next day counts from its own first output, after midnight; experience comes first.
    EXPECT_EQ(isoTime(days[2].day), "2026-12-21T00:00:00");
    EXPECT_EQ(gains(days[2].whole), "AdventurerExperience +300 600; Gold +0.5 1.0; ");
    EXPECT_TRUE(days[2].sessions.empty());
}

// Two series on the built-in font: each line lies through its points, the first from the plot's
// bottom left to its top right, the second the other way; away from them the plot is dark.
TEST(History, TheChartDrawsEachLineThroughItsPoints) {
    const std::vector<ChartSeries> series = {
        {"Rising", {{1000, 5}, {1000 + 7200, 25}}},
        {"Falling", {{1000, 3}, {1000 + 3600, 2}, {1000 + 7200, 1}}},
    };
    const std::vector<uint32_t> pixels = chartPixels(series, nullptr);
    ASSERT_EQ(pixels.size(), size_t(chartWidthPx) * chartHeightPx);
    const auto at = [&](int32_t x, int32_t y) {
        return pixels[size_t(y) * chartWidthPx + size_t(x)];
    };
    const int32_t left = plotLeftPx(series.size());
    const int32_t midX = (left + plotRightPx) / 2, midY = (plotTopPx + plotBottomPx) / 2;
    EXPECT_EQ(at(left, plotBottomPx), seriesColour(0));
    EXPECT_EQ(at(plotRightPx, plotTopPx), seriesColour(0));
    EXPECT_EQ(at(left, plotTopPx), seriesColour(1));
    EXPECT_EQ(at(plotRightPx, plotBottomPx), seriesColour(1));
    // The two lines cross mid-plot; a quarter along, each lies a quarter of the way up or down.
    const int32_t quarterX = left + (plotRightPx - left) / 4;
    const int32_t quarterRise = plotBottomPx - (plotBottomPx - plotTopPx) / 4;
    const int32_t quarterFall = plotTopPx + (plotBottomPx - plotTopPx) / 4;
    bool rising = false, falling = false;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        rising = rising || at(quarterX, quarterRise + dy) == seriesColour(0);
        falling = falling || at(quarterX, quarterFall + dy) == seriesColour(1);
    }
    EXPECT_TRUE(rising);
    EXPECT_TRUE(falling);
    EXPECT_NE(at(quarterX, midY), seriesColour(0));
    EXPECT_NE(at(midX, quarterRise), seriesColour(0));
    EXPECT_NE(at(midX, quarterFall), seriesColour(1));
}

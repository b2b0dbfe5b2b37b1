// The chat-log reader through the real OS services: which log it picks and which line it keeps.
// Each test writes its own tiny profile folder under the system's temp folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chat_log.h"
#include "stats_line.h"
#include "support/forward_read.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;

// The folder spelt as the game creates it; reload asks for it in other cases.
static const char logFolderPath[] = "AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs";

// A fresh profile folder with an empty chat-log folder; removed when the test ends.
struct Profile {
    fs::path root;
    fs::path logs;
    Profile() {
        static int serial = 0;
        std::random_device seed;
        root = fs::temp_directory_path() /
               ("tallymoor-chatlog-" + std::to_string(seed()) + "-" + std::to_string(++serial));
        logs = root / logFolderPath;
        fs::create_directories(logs);
    }
    ~Profile() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Text text() const { return Text(root.u16string()); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(logs / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

static std::unique_ptr<StatSnapshot> snapshotHolding(const Text& line, int32_t start) {
    auto snapshot = std::make_unique<StatSnapshot>();
    snapshot->keptLine = line;
    snapshot->keptStart = start;
    return snapshot;
}

static std::string ascii(const Text& t) {
    std::string out;
    for (char16_t unit : t)
        out += unit >= 32 && unit < 127 ? char(unit) : '?';
    return out;
}

TEST(ChatLog, IsStatsLineLooksJustPastTheFirstBracketSpace) {
    struct Case {
        const char16_t* line;
        bool stats;
        int32_t start;
    };
    const Case cases[] = {
        {u"[T1] AdventurerLevel: 80 Gold: 5 ", true, 5},
        {u"[T1] adventurerLevel: 80 Gold: 5 ", false, 5},
        {u"xAdventurer: 3", true, 1},
        {u"Adventurer: 3", false, 1},
        {u"] Adventurer", true, 2},
        {u"[a] b] Adventurer", false, 4},
        {u"[T]  Adventurer", false, 4},
        {u"[T] Adventure", false, 4},
        {u"", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.line));
        int32_t start = -1;
        EXPECT_EQ(isStatsLine(c.line, start), c.stats);
        EXPECT_EQ(start, c.start);
    }
}

TEST(ChatLog, KeepsTheLastStatsLineOfTheLog) {
    const char16_t* unchanged = u"[old] Adventurer";
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* kept;  // unchanged when the log holds no stats line
        int32_t start;
    };
    const Case cases[] = {
        {"the later of two wins", "[T1] Adventurer: 1 \n[T2] Adventurer: 2 \n",
         u"[T2] Adventurer: 2 ", 5},
        {"lower-case first word", "[T1] adventurerLevel: 80 \n", unchanged, 7},
        {"no bracket, units 1 to 10", "a\nxAdventurer: 3\nb\n", u"xAdventurer: 3", 1},
        {"CRLF reads as LF", "[T1] Adventurer: 1 \r\nchat\r\n", u"[T1] Adventurer: 1 ", 5},
        {"CRs before the LF", "[T1] Adventurer: 1 \r\r\n", u"[T1] Adventurer: 1 ", 5},
        {"a CR inside joins the word", "[T1] Adven\rturer: 1\nchat\n", u"[T1] Adventurer: 1", 5},
        {"a CR at the line's start", "\r[T1] Adventurer: 1", u"[T1] Adventurer: 1", 5},
        {"a CR right before the word", "x\rAdventurer", u"xAdventurer", 1},
        {"a zero byte ends a line", "chat\0[T] Adventurer 9\0tail"s, u"[T] Adventurer 9", 4},
        {"a zero byte splits the word", "[T] Adven\0turer"s, unchanged, 7},
        {"a last line without LF", "chat\n[T] Adventurer x", u"[T] Adventurer x", 4},
        {"chat about it after the line", "[T] Adventurer: 1 \n[U] Bob: Adventurer!\n",
         u"[T] Adventurer: 1 ", 4},
        {"a later bracket does not count", "[a] b] Adventurer\n", unchanged, 7},
        {"two spaces after the bracket", "[T]  Adventurer\n", unchanged, 7},
        {"a line with no spaces", "[T]Adventurer\nAAdventurer\n", u"AAdventurer", 1},
        {"the word cut by the file's end", "chat\n[T] Adventure", unchanged, 7},
        {"an empty file", "", unchanged, 7},
        {"only line ends", "\n\n\r\n\0"s, unchanged, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.write("log.txt", c.bytes);
        auto snapshot = snapshotHolding(unchanged, 7);
        reload(*snapshot, profile.text());
        EXPECT_EQ(ascii(snapshot->keptLine), ascii(c.kept));
        EXPECT_EQ(snapshot->keptStart, c.start);
        EXPECT_EQ(snapshot->logName, u"LOG.TXT");
    }
}

TEST(ChatLog, BytesAbove127BecomeUnitsOfTheSameValue) {
    Profile profile;
    std::string line = "[\xe9] Adventurer: ";
    for (int byte = 128; byte < 256; ++byte)
        line += char(byte);
    profile.write("log.txt", line + "\r\n");
    auto snapshot = snapshotHolding(u"", 0);
    reload(*snapshot, profile.text());
    ASSERT_EQ(snapshot->keptLine.size(), line.size());
    EXPECT_EQ(snapshot->keptLine[1], char16_t(0xe9));
    for (int byte = 128; byte < 256; ++byte)
        EXPECT_EQ(snapshot->keptLine[size_t(byte - 128 + 16)], char16_t(byte));
    EXPECT_EQ(snapshot->keptStart, 4);
}

TEST(ChatLog, TakesTheEntryListedLastByUpperCasedName) {
    Profile profile;
    profile.write("b.txt", "[B] Adventurer: 2 \n");
    profile.write("a.txt", "[A] Adventurer: 1 \n");
    auto snapshot = snapshotHolding(u"", 0);
    reload(*snapshot, profile.text());
    EXPECT_EQ(snapshot->logName, u"B.TXT");
    EXPECT_EQ(snapshot->keptLine, u"[B] Adventurer: 2 ");

    // "_" (95) sorts after "B" (66) once names are upper-cased, though not before.
    profile.write("_x", "[X] Adventurer: 3 \n");
    reload(*snapshot, profile.text());
    EXPECT_EQ(snapshot->logName, u"_X");
    EXPECT_EQ(snapshot->keptLine, u"[X] Adventurer: 3 ");
}

TEST(ChatLog, ALogWithoutStatsLineKeepsTheOlderFilesLine) {
    Profile profile;
    profile.write("a.txt", "[A] Adventurer: 1 \n");
    auto snapshot = snapshotHolding(u"", 0);
    reload(*snapshot, profile.text());
    profile.write("b.txt", "[B] Bob: hello\n");
    reload(*snapshot, profile.text());
    EXPECT_EQ(snapshot->logName, u"B.TXT");
    EXPECT_EQ(snapshot->keptLine, u"[A] Adventurer: 1 ");
    EXPECT_EQ(snapshot->keptStart, 4);
}

TEST(ChatLog, FailuresLeaveTheSnapshotAsItWas) {
    struct Case {
        const char* name;
        void (*make)(const Profile&);
        const char16_t* logName;
    };
    const Case cases[] = {
        {"missing folder", [](const Profile& p) { fs::remove_all(p.root / "AppData"); },
         u"OLD.TXT"},
        {"empty folder", [](const Profile&) {}, u"OLD.TXT"},
        {"a folder listed last",
         [](const Profile& p) {
             p.write("a.txt", "[A] Adventurer: 1 \n");
             fs::create_directory(p.logs / "zz");
         },
         u"ZZ"},
#ifndef _WIN32
        {"a pipe listed last",
         [](const Profile& p) {
             p.write("a.txt", "[A] Adventurer: 1 \n");
             ASSERT_EQ(mkfifo((p.logs / "zz").c_str(), 0600), 0);
         },
         u"ZZ"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        c.make(profile);
        auto snapshot = snapshotHolding(u"[old] Adventurer", 7);
        snapshot->logName = u"OLD.TXT";
        reload(*snapshot, profile.text());
        EXPECT_EQ(snapshot->logName, c.logName);
        EXPECT_EQ(snapshot->keptLine, u"[old] Adventurer");
        EXPECT_EQ(snapshot->keptStart, 7);
    }
}

TEST(ChatLog, AnUnsetProfileLooksAtTheDriveRootAndFindsNothing) {
    auto snapshot = snapshotHolding(u"[old] Adventurer", 7);
    reload(*snapshot, Text());
    parse(*snapshot);
    EXPECT_EQ(snapshot->keptLine, u"[old] Adventurer");
    EXPECT_EQ(snapshot->logName, u"");
}

TEST(ChatLog, AStatsLineOf10000PairsIsKeptWholeAndParsed) {
    Profile profile;
    std::string line = "[T] Adventurer: 1 ";
    for (int pair = 1; pair < 10000; ++pair)
        line += "s" + std::to_string(pair) + ": 7 ";
    profile.write("log.txt", "chat\r\n" + line + "\r\nchat\r\n");
    auto snapshot = snapshotHolding(u"", 0);
    reload(*snapshot, profile.text());
    EXPECT_EQ(snapshot->keptLine, bytesToText(line));
    parse(*snapshot);
    EXPECT_EQ(snapshot->names[499], u"s499");
}

TEST(ChatLog, ALineOf200MegabytesWithoutLineFeed) {
    Profile profile;
    const size_t filler = 200u << 20;
    {
        std::ofstream out(profile.logs / "log.txt", std::ios::binary);
        const std::string head = "chat\n[T] Adventurer: ";
        out.write(head.data(), std::streamsize(head.size()));
        const std::string block(1 << 20, 'x');
        for (size_t done = 0; done < filler; done += block.size())
            out.write(block.data(), std::streamsize(block.size()));
    }
    auto snapshot = snapshotHolding(u"", 0);
    reload(*snapshot, profile.text());
    ASSERT_EQ(snapshot->keptLine.size(), 16 + filler);
    EXPECT_EQ(snapshot->keptLine.substr(0, 16), u"[T] Adventurer: ");
    EXPECT_EQ(snapshot->keptLine.back(), u'x');
    EXPECT_EQ(snapshot->keptStart, 4);
}

// The log is read backwards in pieces whose edges fall on multiples of 4 KiB from its end:
// the word, a CR inside it and the line's start land on each side of those edges in turn.
TEST(ChatLog, FindsTheLineWhereverReadEdgesCutIt) {
    const std::string lines[] = {"[T] Adventurer: 1", "[T] Adven\rturer: 1"};
    Profile profile;
    for (const std::string& line : lines) {
        for (size_t edge = 4096; edge <= 4 * 4096; edge *= 2) {
            for (size_t tail = edge - 40; tail < edge + 8; ++tail) {
                SCOPED_TRACE(std::to_string(tail) + " bytes after the line's start");
                std::string bytes = "[S] Adventurer: 0\n" + line;
                bytes += "\n" + std::string(tail - std::min(tail, line.size() + 1), 'y');
                profile.write("log.txt", bytes);
                auto snapshot = snapshotHolding(u"", 0);
                reload(*snapshot, profile.text());
                ASSERT_EQ(snapshot->keptLine, u"[T] Adventurer: 1");
            }
        }
    }
}

// Generated logs mixing the pieces that decide a line: the word and its halves, brackets,
// CR, LF and zero bytes, and long runs that carry the word across the reader's chunk edges.
TEST(ChatLog, BackwardSearchMatchesTheForwardReadingOnGeneratedLogs) {
    const std::vector<std::string> pieces = {
        "Adventurer",  "Adven", "turer", "] ",   "]",
        " ",           "\r",    "\n",    "\r\n", std::string(1, '\0'),
        "x",           "[T1] ", "A",     "r",    "[T] Adventurer: 5 ",
        "] Adventurer"};
    std::mt19937 random(20240501);
    Profile profile;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            if (random() % 16 == 0) {
                // A filler run, so later pieces land on either side of a chunk's edge.
                bytes += std::string(random() % 9000, round % 2 == 0 ? 'y' : '\r');
            } else {
                bytes += pieces[random() % pieces.size()];
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bytes.size()) +
                     " bytes");
        Text expected = u"none";
        int32_t expectedStart = -5;
        lastStatsLineForwards(bytes, expected, expectedStart);
        profile.write("log.txt", bytes);
        auto snapshot = snapshotHolding(u"none", -5);
        reload(*snapshot, profile.text());
        ASSERT_EQ(snapshot->keptLine, expected);
        ASSERT_EQ(snapshot->keptStart, expectedStart);
    }
}

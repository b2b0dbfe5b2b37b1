// The chat-log reader through the real OS services: which log it picks and which line it keeps.
// Each test writes its own tiny profile folder under the system's temp folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "chat_log.h"
#include "os.h"
#include "stats_line.h"
#include "stats_scan.h"
#include "support/allocations.h"
#include "support/forward_read.h"
#include "support/log_folder.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#endif

// The plain build of the search (no SSE2) runs the same tests under a name of its own.
#ifdef TALLYMOOR_PLAIN_SEARCH
#define CHAT_LOG_SUITE ChatLogPlain
#else
#define CHAT_LOG_SUITE ChatLog
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh profile folder with an empty chat-log folder; removed when the test ends.
struct Profile {
    TempDir folder{"tallymoor-chatlog"};
    fs::path root = folder.path;
    fs::path logs = root / logFolderPath;
    Profile() { fs::create_directories(logs); }
    Text text() const { return Text(root.u16string()); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(logs / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

#ifdef __linux__
// Called before every read of a file at an offset (the reader's pread), with the file, the
// offset and the bytes asked for, while set: so that a test can change a log between two reads
// of one reload. This program's own pread comes before the C library's, which it calls.
static std::function<void(int, off_t, size_t)> beforeRead;

extern "C" ssize_t pread(int file, void* bytes, size_t count, off_t offset) {
    using Read = ssize_t (*)(int, void*, size_t, off_t);
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread"));
    if (beforeRead) beforeRead(file, offset, count);
    return next(file, bytes, count, offset);
}
#endif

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

// A stats line as a forward scan reports it: its text and its start.
using StatsLines = std::vector<std::pair<std::string, int32_t>>;

static StatsLines statsLinesForwards(std::string_view bytes) {
    StatsLines lines;
    eachStatsLineForwards(bytes, [&](const Text& line, int32_t start) {
        lines.emplace_back(textToUtf8(line), start);
    });
    return lines;
}

// Every stats line of the profile's log, by forEachStatsLine over the open file.
static StatsLines statsLinesOfLog(const Profile& profile) {
    StatsLines lines;
    OsFile file;
    EXPECT_TRUE(openFile(Text((profile.logs / "log.txt").u16string()), file));
    forEachStatsLine(file, [&](const Text& line, int32_t start) {
        lines.emplace_back(textToUtf8(line), start);
    });
    closeFile(file);
    return lines;
}

// Writes bytes as the log and checks that reload keeps what reading it forwards keeps; or what
// reading reference forwards keeps, when bytes only add lines to it that can't be stats lines;
// and that a forward scan of the log gives every stats line that reading gives, in order.
static void matchesForwardReading(const Profile& profile, const std::string& bytes,
                                  const std::string* reference = nullptr) {
    Text expected = u"none";
    int32_t expectedStart = -5;
    lastStatsLineForwards(reference != nullptr ? *reference : bytes, expected, expectedStart);
    profile.write("log.txt", bytes);
    auto snapshot = snapshotHolding(u"none", -5);
    reload(*snapshot, profile.text());
    EXPECT_EQ(snapshot->keptLine, expected);
    EXPECT_EQ(snapshot->keptStart, expectedStart);
    EXPECT_EQ(statsLinesOfLog(profile), statsLinesForwards(reference ? *reference : bytes));
}

// A line counts when the ten units just past its first "] " (units 1 to 10 without one) read the
// word; the last such line of the log is kept. The forward reading the other tests hold reload
// against decides each log the same way.
TEST(CHAT_LOG_SUITE, KeepsTheLastStatsLineOfTheLog) {
    const char16_t* unchanged = u"[old] Adventurer";
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* kept;  // unchanged when the log holds no stats line
        int32_t start;
    };
    const Case cases[] = {
        {"a line of pairs", "chat\n[T1] AdventurerLevel: 80 Gold: 5 \r\n",
         u"[T1] AdventurerLevel: 80 Gold: 5 ", 5},
        {"the later of two wins", "[T1] Adventurer: 1 \n[T2] Adventurer: 2 \n",
         u"[T2] Adventurer: 2 ", 5},
        {"lower-case first word", "[T1] adventurerLevel: 80 Gold: 5 \n", unchanged, 7},
        {"no bracket, units 1 to 10", "a\nxAdventurer: 3\nb\n", u"xAdventurer: 3", 1},
        {"no bracket, the word at unit 0", "chat\nAdventurer: 3\r\n", unchanged, 7},
        {"a line opening with the bracket", "chat\n] Adventurer\r\n", u"] Adventurer", 2},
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
        {"the word cut short", "chat\n[T] Adventure\r\n", unchanged, 7},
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
        Text forwards = unchanged;
        int32_t forwardsStart = 7;
        lastStatsLineForwards(c.bytes, forwards, forwardsStart);
        EXPECT_EQ(ascii(forwards), ascii(c.kept));
        EXPECT_EQ(forwardsStart, c.start);
    }
}

TEST(CHAT_LOG_SUITE, BytesAbove127BecomeUnitsOfTheSameValue) {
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

TEST(CHAT_LOG_SUITE, TakesTheEntryListedLastByUpperCasedName) {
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

TEST(CHAT_LOG_SUITE, ALogWithoutStatsLineKeepsTheOlderFilesLine) {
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

TEST(CHAT_LOG_SUITE, FailuresLeaveTheSnapshotAsItWas) {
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

// The parse that follows every reload then splits the line kept before.
TEST(CHAT_LOG_SUITE, AnUnsetProfileLooksAtTheDriveRootAndFindsNothing) {
    auto snapshot = snapshotHolding(u"[old] Adventurer: 7 ", 6);
    reload(*snapshot, Text());
    EXPECT_EQ(snapshot->keptLine, u"[old] Adventurer: 7 ");
    EXPECT_EQ(snapshot->keptStart, 6);
    EXPECT_EQ(snapshot->logName, u"");
    parse(*snapshot);
    EXPECT_EQ(snapshot->timestamp, u"[old");
    EXPECT_EQ(snapshot->updateCount, 1);
    EXPECT_EQ(snapshot->parsedCount, 1);
    EXPECT_EQ(snapshot->names[0], u"Adventurer");
    EXPECT_EQ(snapshot->current[0], u"7");
}

TEST(CHAT_LOG_SUITE, AStatsLineOf10000PairsIsKeptWholeAndParsed) {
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

TEST(CHAT_LOG_SUITE, ALineOf200MegabytesWithoutLineFeed) {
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

// Generated logs mixing the pieces that decide a line: the word and its halves, brackets,
// CR, LF and zero bytes, and long runs that carry the word across the reader's read edges; every
// hundredth log opens with a run that makes it longer than its tail, so it is read forwards too.
TEST(CHAT_LOG_SUITE, MatchesTheForwardReadingOnGeneratedLogs) {
    const std::vector<std::string> pieces = {
        "Adventurer",  "Adven", "turer", "] ",   "]",
        " ",           "\r",    "\n",    "\r\n", std::string(1, '\0'),
        "x",           "[T1] ", "A",     "r",    "[T] Adventurer: 5 ",
        "] Adventurer"};
    std::mt19937 random(20240501);
    Profile profile;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        if (round % 100 == 0) {
            const char runs[] = {'y', '\r', '\0', '\n'};
            bytes.assign(size_t(chatLogTailBytes) + random() % size_t(2 * chatLogReadBytes),
                         runs[random() % 4]);
        }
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
        matchesForwardReading(profile, bytes);
        if (testing::Test::HasFailure()) return;
    }
}

// A forward scan fed the log in pieces of a few bytes, so that a line's head, its "] " and its
// word are carried across many piece edges, reports the lines the forward reading gives.
TEST(CHAT_LOG_SUITE, AForwardScanInSmallPiecesFindsEveryStatsLine) {
    std::vector<std::string> pieces = lineMakingPieces();
    pieces.insert(pieces.end(), {"[T1] ", "[T] Adventurer: 5 ", std::string(200, 'y')});
    std::mt19937 random(20270104);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int i = int(random() % 40); i > 0; --i)
            bytes += pieces[random() % pieces.size()];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + ascii(bytesToText(bytes)));
        StatsLines found;
        ForwardScan scan;
        std::vector<uint8_t> room;
        for (size_t at = 0; at <= bytes.size();) {
            const size_t count = std::min(bytes.size() - at, size_t(random() % 9));
            room.assign(size_t(2 * scanRoomBytes) + count, 'A');  // hits all round it
            std::memcpy(room.data() + scanRoomBytes, bytes.data() + at, count);
            const bool last = at + count == bytes.size();
            scanPiece(scan, room.data() + scanRoomBytes, int64_t(count), last,
                      [&](const StatsLineAt& line, const uint8_t* lineBytes) {
                          // The line's text from the log, and its bytes when the piece holds it.
                          Text text;
                          appendUnits(text,
                                      reinterpret_cast<const uint8_t*>(bytes.data()) + line.begin,
                                      line.end - line.begin);
                          if (lineBytes != nullptr) {
                              EXPECT_EQ(lineBytes,
                                        room.data() + scanRoomBytes + (line.begin - int64_t(at)));
                          }
                          found.emplace_back(textToUtf8(text), int32_t(line.start));
                      });
            at += count;
            if (last) break;
        }
        ASSERT_EQ(found, statsLinesForwards(bytes));
    }
}

// Where reload's reads begin in a log of size bytes: its tail's one read, and below it the
// forward reads, at each multiple of the read size.
static std::vector<size_t> readEdges(size_t size) {
    const size_t read = size_t(chatLogReadBytes), tail = size_t(chatLogTailBytes);
    const size_t tailFrom = size > tail ? (size - tail + read - 1) / read * read : 0;
    std::vector<size_t> edges;
    for (size_t at = read; at < tailFrom; at += read)
        edges.push_back(at);
    edges.push_back(tailFrom);
    return edges;
}

// Chat lines without the word, at least size bytes.
static std::string chatFiller(size_t size, uint32_t seed) {
    std::string bytes;
    std::mt19937 random(seed);
    while (bytes.size() < size)
        bytes += "[T" + std::to_string(random() % 1000) +
                 "] Bob: " + std::string(random() % 90, 'a' + char(random() % 26)) + "\r\n";
    return bytes;
}

// Lines whose word hides behind CRs, where no stats line can start, at least size bytes.
static std::string hiddenWordFiller(size_t size) {
    std::string bytes;
    while (bytes.size() < size)
        bytes += "[T] Pellin: A\r\r\rdven\r\rturer\r\r\n";
    return bytes;
}

// Every byte of a stats line (its start, the "] ", the word, a CR inside it) and of a line that
// only looks like one lands on each side of each of edges, in logs of size bytes of ordinary
// chat and of lines that hide the word; reload and a forward scan of the log must both find it.
static void findsTheLineAcross(const std::vector<size_t>& edges, size_t size) {
    struct Case {
        const char* name;
        std::string line;
        const char16_t* kept;  // null: the line is no stats line, the one before it is kept
    };
    const Case cases[] = {
        {"plain", "[T] Adventurer: 1", u"[T] Adventurer: 1"},
        {"a CR in the word", "[T] Adven\rturer: 1", u"[T] Adventurer: 1"},
        {"a CR in the bracket", "[T]\r\r Adventurer: 1", u"[T] Adventurer: 1"},
        {"no bracket", "xAdventurer: 1", u"xAdventurer: 1"},
        {"a later bracket", "[T] x] Adventurer: 1", nullptr},
    };
    const std::string before = "[S] Adventurer: 0\n";
    Profile profile;
    for (const std::string& filler : {chatFiller(size, 7), hiddenWordFiller(size)}) {
        for (const Case& c : cases) {
            for (const size_t edge : edges) {
                if (edge < before.size() + c.line.size() + 4) continue;
                for (size_t at = edge - c.line.size() - 2; at <= edge + 2; ++at) {
                    SCOPED_TRACE(std::string(c.name) + ": line at " + std::to_string(at) +
                                 ", edge at " + std::to_string(edge) + ", filler " +
                                 ascii(bytesToText(filler.substr(0, 20))));
                    std::string bytes = before + filler.substr(0, at - before.size() - 1) + "\n";
                    bytes += c.line + "\n";
                    bytes += filler.substr(0, size - std::min(size, bytes.size()));
                    ASSERT_EQ(bytes.size(), size);
                    profile.write("log.txt", bytes);
                    auto snapshot = snapshotHolding(u"", 0);
                    reload(*snapshot, profile.text());
                    ASSERT_EQ(snapshot->keptLine,
                              c.kept ? Text(c.kept) : Text(u"[S] Adventurer: 0"));
                    // A forward scan reads the line again where a read's edge cuts it.
                    ASSERT_EQ(statsLinesOfLog(profile), statsLinesForwards(bytes));
                }
            }
        }
    }
}

// Wherever a stats line lies in a long log, it is found and kept whole, even where a read of the
// log ends inside it: at each read's edge, in a log long enough to be read both from the end and
// from the start, and at the tail's edge in a log that is little more than its tail.
TEST(CHAT_LOG_SUITE, KeepsAStatsLineWholeWhereverItLiesInALongLog) {
    for (const size_t size :
         {size_t(chatLogTailBytes + 3 * chatLogReadBytes - 77), size_t(chatLogTailBytes + 100)}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        findsTheLineAcross(readEdges(size), size);
    }
}

// Logs of a few MiB in the shapes that cost most to search: the word on every line where no
// stats line can start, CRs inside words and in runs, zero bytes, lines longer than a read. Each
// opens with a stats line, so the whole log is searched; some also hide one further on.
TEST(CHAT_LOG_SUITE, MatchesTheForwardReadingOnLogsOfCostlyShapes) {
    const std::string shapes[] = {
        "[12/20/2026 9:14:07 PM] Arkin: selling iron ore, anyone have a spare lockpick?\r\n",
        "[12/20/2026 9:14:07 PM] You gain 120 Adventurer experience.\r\n",
        std::string(300000, 'x') + " Adventurer wanted\r\n",
        "[12/20/2026 9:14:07 PM] Pellin: [guild] Adventurer wanted\r\n",
        "[12/20/2026 9:14:07 PM] Pellin: Adven\rturer\r\n",
        "[12/20/2026 9:14:07 PM] Pellin: A\r\r\rdven\r\rturer\r\r\n",
        "xAdventurer] \r\n] \r\rxAdventurer\r\n",
        std::string(5000, '\0'),
        std::string(1 << 20, 'y'),
        "]]]]] ] \r]\r\r \rAdventure\n",
    };
    const std::string hidden[] = {"", "[H] Adventurer: 9\r\n", "\0xAdventurer: 9\r\n",
                                  "[H]\r \rAdven\r\rturer: 9\n"};
    std::mt19937 random(20261220);
    Profile profile;
    for (const std::string& shape : shapes) {
        for (const std::string& planted : hidden) {
            std::string bytes = "[S] Adventurer: 0\r\n";
            const size_t size = (1u << 20) + random() % (3u << 20);
            const size_t plantAt = random() % size;
            while (bytes.size() < size) {
                if (!planted.empty() && bytes.size() <= plantAt &&
                    plantAt < bytes.size() + shape.size())
                    bytes += planted;
                bytes += shape;
            }
            SCOPED_TRACE(ascii(bytesToText(shape.substr(0, 60))) + " / " +
                         ascii(bytesToText(planted)) + ", " + std::to_string(bytes.size()) +
                         " bytes");
            matchesForwardReading(profile, bytes);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A line is decided by its first "] ", its CRs and the word, however far apart they lie (up to
// 140 bytes and beyond 240), and wherever the line starts: each line lands at every offset within
// 64 bytes (the width a search may take at once), in the log's last bytes (read from the end)
// and, every seventh offset, in its first bytes (read from the start), with and without lines
// that hide the word after it.
TEST(CHAT_LOG_SUITE, DecidesALineAlikeWhereverItsBracketCrsAndWordFall) {
    std::vector<std::string> lines;
    const size_t gaps[] = {0, 2, 10, 64, 140};
    for (const size_t gap : gaps) {
        const std::string run(gap, 'y');
        lines.push_back("[T] " + run + "] Adventurer: 1");    // an earlier "] "
        lines.push_back("[T]" + run + " Adventurer: 1");      // a lone "]"
        lines.push_back("[T] " + run + "\rAdventurer: 1");    // a CR before the word
        lines.push_back("[T] " + run + "Adven\r\rturer: 1");  // CRs inside it
        lines.push_back("[T]\r\r " + run + "Adventurer: 1");  // CRs inside the "] "
        lines.push_back("xAdventurer" + run + "] z");         // unit 1, a later "] "
        lines.push_back("xAdventurer: 1" + run);              // unit 1, no "] "
        lines.push_back("[T] A\rdventurer: 1" + run);         // CRs just inside the word
        lines.push_back("[T] Adventure\rr: 1" + run);
        lines.push_back("xAdventurer" + run + "]\r z");  // the later one split
        lines.push_back("x\rAdventurer" + run + "\r");   // unit 1 behind a CR
        lines.push_back("[T]" + std::string(gap + 240, '\r') + " Adventurer");  // long heads
        lines.push_back(std::string(gap + 240, 'y') + "] Adventurer");
    }
    const std::string hiding = hiddenWordFiller(8192);
    // Chat after it, with no 'A' in it, so that the line is read forwards from the log's start.
    const std::string pastTheEnd = chatFiller(1100 * 1024, 4);
    Profile profile;
    for (const std::string& above : {std::string(), hiding}) {
        for (const std::string& line : lines) {
            for (size_t offset = 0; offset < 64; ++offset) {
                SCOPED_TRACE(ascii(bytesToText(line)) + " at " + std::to_string(offset) +
                             (above.empty() ? "" : ", below hidden words"));
                const std::string bytes = "[S] Adventurer: 0\n" + std::string(offset, 'z') + "\n" +
                                          line + "\r\n" + chatFiller(300, 3) + above;
                matchesForwardReading(profile, bytes);
                if (offset % 7 == 0) matchesForwardReading(profile, bytes + pastTheEnd, &bytes);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// A reload over the line already kept leaves it as it is; one over another line of the same
// length, or of another length, takes the new one whole.
TEST(CHAT_LOG_SUITE, AKeptLineIsReplacedOnlyByAnotherLine) {
    Profile profile;
    const std::string value(3u << 20, 'v');  // longer than a read, so it is read again
    const std::string line = "[T] Adventurer: 1 Big: " + value;
    profile.write("log.txt", "chat\r\n" + line + "\r\nchat\r\n");
    const Text expected = bytesToText(line);
    const Text others[] = {Text(),
                           expected,
                           Text(expected.size(), u'~'),
                           expected.substr(0, expected.size() - 1),
                           expected + u"v",
                           Text(u"[T] Adventurer: 1 Big: w") + expected.substr(24)};
    for (const Text& other : others) {
        SCOPED_TRACE(std::to_string(other.size()) + " units kept before");
        auto snapshot = snapshotHolding(other, 3);
        reload(*snapshot, profile.text());
        ASSERT_EQ(snapshot->keptLine.size(), expected.size());
        ASSERT_TRUE(snapshot->keptLine == expected);
        EXPECT_EQ(snapshot->keptStart, 4);
    }
}

#ifdef __linux__
// A stats line below the log's tail is read once where it is found and once more to be kept.
// Rewritten in place between the two at the same length (the word's case changed, the "] " that
// placed it undone, or a line end written into it), it is judged again as it now reads: the
// reload keeps what reading the rewritten log forwards keeps, never the line as found with the
// text as rewritten. (Linux only: this needs the reads to be seen, which the program's own pread
// gives.)
TEST(CHAT_LOG_SUITE, AStatsLineRewrittenBetweenItsTwoReadsIsJudgedAgain) {
    struct Case {
        const char* name;
        std::string line;
        size_t at;  // where the rewrite goes in the line
        std::string bytes;
    };
    const Case cases[] = {
        {"the word's case", "[T] Adventurer: 1 Gold: 5 ", 4, "a"},
        {"its \"] \" undone", "xAdventurer: 1 Q] Adventurer: 2 ", 17, "_"},
        {"the word's case, a line longer than a read",
         "[T] Adventurer: 1 Big: " + std::string(size_t(chatLogReadBytes) * 2, 'v'), 4, "a"},
        // A line end cuts the line in two: only its first part is still a stats line, and the
        // line as found must not be kept with the line end inside it.
        {"a line feed written into it", "[T] Adventurer: 1 Gold: 5 Silver: 6 ", 26, "\n"},
        {"a zero byte written into it", "[T] Adventurer: 1 Gold: 5 Silver: 6 ", 26, "\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        std::string log = c.line + "\n" + chatFiller(size_t(chatLogTailBytes) * 2, 5);
        profile.write("log.txt", log);
        const std::string path = (profile.logs / "log.txt").string();
        const off_t at = off_t(c.at);
        int readsOfIt = 0;
        beforeRead = [&](int, off_t offset, size_t count) {
            if (offset > at || offset + off_t(count) <= at || ++readsOfIt != 2) return;
            const int out = open(path.c_str(), O_WRONLY);
            ASSERT_GE(out, 0);
            EXPECT_EQ(pwrite(out, c.bytes.data(), c.bytes.size(), at), ssize_t(c.bytes.size()));
            close(out);
        };
        auto snapshot = snapshotHolding(u"[old] Adventurer", 6);
        reload(*snapshot, profile.text());
        beforeRead = nullptr;
        ASSERT_GE(readsOfIt, 2);  // the rewrite came between the line's two reads
        log.replace(c.at, c.bytes.size(), c.bytes);
        Text expected = u"[old] Adventurer";
        int32_t expectedStart = 6;
        lastStatsLineForwards(log, expected, expectedStart);
        EXPECT_EQ(ascii(snapshot->keptLine.substr(0, 40)), ascii(expected.substr(0, 40)));
        EXPECT_TRUE(snapshot->keptLine == expected);
        EXPECT_EQ(snapshot->keptStart, expectedStart);
    }
}
#endif

// A writer rewrites a stats line longer than a read in place, over and over, as chat lines of
// the same length, while reloads of the log behind it run: a reload that reads the line while
// it is a stats line and keeps it when it is chat must notice. Whenever the writer strikes, only
// a stats line is kept.
TEST(CHAT_LOG_SUITE, OnlyAStatsLineIsKeptWhileAWriterRewritesIt) {
    Profile profile;
    const std::string stats = "[T] Adventurer: 1 Big: " + std::string(140000, 'v');
    std::string chat;
    while (chat.size() < stats.size())
        chat += "[t9] You say: hello\n";
    chat.resize(stats.size());
    profile.write("log.txt", stats + "\n" + chatFiller(32u << 20, 5));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::fstream out(profile.logs / "log.txt", std::ios::binary | std::ios::in | std::ios::out);
        for (size_t round = 0; !done.load(); ++round) {
            out.seekp(0);
            const std::string& line = round % 2 == 0 ? chat : stats;
            out.write(line.data(), std::streamsize(line.size()));
            out.flush();
        }
    });
    for (int round = 0; round < 40 && !testing::Test::HasFailure(); ++round) {
        auto snapshot = snapshotHolding(u"[old] Adventurer", 6);
        reload(*snapshot, profile.text());
        int32_t start = -1;
        EXPECT_TRUE(isStatsLine(snapshot->keptLine, start))
            << "round " << round << ": " << ascii(snapshot->keptLine.substr(0, 40));
        EXPECT_EQ(snapshot->keptStart, start);
    }
    done = true;
    writer.join();
}

// A stats line whose text can't be allocated is not kept: the snapshot keeps its line, and
// reload returns as from any other failure; once memory is there, the next reload keeps it.
TEST(CHAT_LOG_SUITE, AStatsLineThatCanNotBeAllocatedIsNotKept) {
    Profile profile;
    const std::string line = "[T] Adventurer: 1 Big: " + std::string(3u << 20, 'v');
    profile.write("log.txt", "chat\n" + line + "\nchat\n");
    auto snapshot = snapshotHolding(u"[old] Adventurer", 7);
    bool threw = false;
    {
        AllocationLimit limit(1u << 20);  // the line's text takes 6 MiB
        try {
            reload(*snapshot, profile.text());
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(snapshot->keptLine, u"[old] Adventurer");
    EXPECT_EQ(snapshot->keptStart, 7);
    reload(*snapshot, profile.text());
    EXPECT_TRUE(snapshot->keptLine == bytesToText(line));
    EXPECT_EQ(snapshot->keptStart, 4);
}

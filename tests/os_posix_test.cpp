// The Linux OS services standing in for Windows: listing order, path spelling, what opens.
// Each test works in a fresh temp folder of its own; the Wine prefix is pointed at it as needed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os.h"
#include "support/log_folder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// A fresh folder, removed when the test ends.
struct Scratch {
    TempDir folder{"tallymoor-os"};
    fs::path root = folder.path;
    Text text(const std::string& under = "") const { return utf8ToText((root / under).string()); }
    void write(const std::string& name, const std::string& bytes) const {
        fs::create_directories((root / name).parent_path());
        std::ofstream out(root / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

// Sets an environment variable for one test and puts the old value back after it.
struct EnvironmentOverride {
    std::string name;
    bool had = false;
    std::string old;
    EnvironmentOverride(const char* variable, const char* value) : name(variable) {
        if (const char* was = std::getenv(variable)) {
            had = true;
            old = was;
        }
        if (value != nullptr) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    }
    ~EnvironmentOverride() {
        if (had) {
            setenv(name.c_str(), old.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

static std::vector<std::string> listed(const Text& folder) {
    std::vector<Text> names;
    std::vector<std::string> out;
    if (!listFolder(folder, names)) out.push_back("(no folder)");
    for (const Text& name : names)
        out.push_back(textToUtf8(name));
    return out;
}

TEST(OsPosix, ListsDotsFirstThenByUpperCasedName) {
    Scratch scratch;
    for (const char* name : {"b.txt", "_x", "A.txt", "c"})
        scratch.write(name, "");
    fs::create_directory(scratch.root / "B2");
    // By bytes "B2" < "_x" < "b.txt"; upper-cased, "_" (95) comes after every letter.
    const std::vector<std::string> expected = {".", "..", "A.txt", "b.txt", "B2", "c", "_x"};
    EXPECT_EQ(listed(scratch.text()), expected);
}

TEST(OsPosix, ListingOrdersByUnitsBeyondAsciiAndBreaksCaseTiesByName) {
    Scratch scratch;
    // Upper-cased units: 7E, C9 (from E9), 100, 4E2D, D83D DE00 (a surrogate pair, which sorts
    // by its units, below FF21, not by its code point), FF21. "A" and "a" tie on their key.
    const Text names[] = {u"A",      u"a",      u"ab",         u"~",     u"\u00e9.txt",
                          u"\u0100", u"\u4e2d", u"\U0001f600", u"\uff21"};
    std::vector<std::string> expected = {".", ".."};
    for (const Text& name : names) {
        scratch.write(textToUtf8(name), "");
        expected.push_back(textToUtf8(name));
    }
    EXPECT_EQ(listed(scratch.text()), expected);
}

TEST(OsPosix, ListingFailsForWhatIsNoFolder) {
    Scratch scratch;
    scratch.write("file", "x");
    std::vector<Text> names = {u"stale"};
    EXPECT_FALSE(listFolder(scratch.text("missing"), names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(listFolder(scratch.text("file"), names));
    EXPECT_TRUE(names.empty());
}

TEST(OsPosix, PathsMatchWithoutCaseAndWithEitherSeparator) {
    Scratch scratch;
    scratch.write(std::string(logFolderPath) + "/Log.txt", "hello");
    const Text folder =
        scratch.text() + u"\\appdata\\roaming\\portalarium\\SHROUD OF THE AVATAR\\chatlogs";
    EXPECT_EQ(listed(folder), (std::vector<std::string>{".", "..", "Log.txt"}));
    for (const Text& path : {folder + u"\\LOG.TXT", folder + u"/log.txt",
                             folder + u"\\..\\chatlogs\\.\\Log.TXT", folder + u"\\\\log.txt"}) {
        SCOPED_TRACE(textToUtf8(path));
        OsFile file;
        ASSERT_TRUE(openFile(path, file));
        EXPECT_EQ(file.size, 5);
        closeFile(file);
    }
}

TEST(OsPosix, AnExactNameWinsOverOneThatDiffersInCase) {
    Scratch scratch;
    scratch.write("log.txt", "lower");
    scratch.write("LOG.TXT", "upper!");
    OsFile file;
    ASSERT_TRUE(openFile(scratch.text("LOG.TXT"), file));
    EXPECT_EQ(file.size, 6);
    closeFile(file);
}

TEST(OsPosix, ADrivePathResolvesInTheWinePrefix) {
    Scratch scratch;
    scratch.write("drive_c/windows/Fonts/tahoma.ttf", "font");
    fs::create_directories(scratch.root / "dosdevices");
    fs::create_directory_symlink(scratch.root / "elsewhere", scratch.root / "dosdevices/d:");
    scratch.write("elsewhere/Data/x.bin", "xy");
    EnvironmentOverride prefix("WINEPREFIX", scratch.root.c_str());
    for (const auto& [path, size] : {std::pair<Text, int64_t>{u"c:\\windows\\fonts\\tahoma.ttf", 4},
                                     {u"C:/WINDOWS/FONTS/TAHOMA.TTF", 4},
                                     {u"d:\\data\\X.BIN", 2}}) {
        SCOPED_TRACE(textToUtf8(path));
        OsFile file;
        ASSERT_TRUE(openFile(path, file));
        EXPECT_EQ(file.size, size);
        closeFile(file);
    }
}

TEST(OsPosix, ALeadingBackslashNamesTheRoot) {
    Scratch scratch;
    scratch.write("Probe.txt", "abc");
    // The scratch folder spelt from the root with backslashes only.
    Text path = utf8ToText(scratch.root.string() + "/probe.TXT");
    for (char16_t& unit : path)
        if (unit == u'/') unit = u'\\';
    OsFile file;
    ASSERT_TRUE(openFile(path, file));
    EXPECT_EQ(file.size, 3);
    closeFile(file);
}

TEST(OsPosix, NamesHoldingABackslashAreNotListed) {
    Scratch scratch;
    fs::create_directories(scratch.root / "logs");
    scratch.write("secret", "no");
    scratch.write("logs/..\\secret", "trap");
    scratch.write("logs/ok.txt", "");
    EXPECT_EQ(listed(scratch.text("logs")), (std::vector<std::string>{".", "..", "ok.txt"}));
}

TEST(OsPosix, NamesReadAsUtf8) {
    Scratch scratch;
    scratch.write("caf\xc3\xa9.txt", "");
    const std::vector<Text> expected = {u".", u"..", u"caf\u00e9.txt"};
    std::vector<Text> names;
    ASSERT_TRUE(listFolder(scratch.text(), names));
    EXPECT_EQ(names, expected);
    OsFile file;
    EXPECT_TRUE(openFile(scratch.text() + u"/CAF\u00c9.TXT", file));
    closeFile(file);
}

TEST(OsPosix, OnlyRegularFilesOpenAndNothingBlocks) {
    Scratch scratch;
    fs::create_directory(scratch.root / "folder");
    ASSERT_EQ(mkfifo((scratch.root / "pipe").c_str(), 0600), 0);
    const Text cases[] = {scratch.text("folder"), scratch.text("pipe"), scratch.text("missing"),
                          u"/dev/null", u"/dev/zero"};
    for (const Text& path : cases) {
        SCOPED_TRACE(textToUtf8(path));
        OsFile file;
        EXPECT_FALSE(openFile(path, file));
        EXPECT_EQ(file.handle, -1);
        closeFile(file);
    }
}

TEST(OsPosix, ReadsAtAnOffsetAndStopsAtTheEnd) {
    Scratch scratch;
    scratch.write("f", "0123456789");
    OsFile file;
    ASSERT_TRUE(openFile(scratch.text("f"), file));
    char buffer[16] = {};
    EXPECT_EQ(readFileAt(file, 3, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(readFileAt(file, 8, buffer, 10), 2);
    EXPECT_EQ(readFileAt(file, 10, buffer, 10), 0);
    EXPECT_EQ(readFileAt(file, -1, buffer, 10), 0);
    closeFile(file);
    EXPECT_EQ(readFileAt(file, 0, buffer, 10), 0);
    closeFile(file);
}

TEST(OsPosix, TheProfileFolderFallsBackToWinesUserFolder) {
    Scratch scratch;
    EnvironmentOverride prefix("WINEPREFIX", scratch.root.c_str());
    EnvironmentOverride user("USER", "player");
    {
        EnvironmentOverride profile("USERPROFILE", "C:\\users\\caf\xc3\xa9");
        EXPECT_EQ(profileFolderFromEnvironment(), u"C:\\users\\caf\u00e9");
    }
    EnvironmentOverride profile("USERPROFILE", nullptr);
    EXPECT_EQ(profileFolderFromEnvironment(), u"");
    fs::create_directories(scratch.root / "drive_c/users/player");
    EXPECT_EQ(profileFolderFromEnvironment(), u"C:\\users\\player");
}

TEST(OsPosix, EnvironmentVariables) {
    EnvironmentOverride set("TALLYMOOR_TEST_VALUE", "a\xc3\xa9");
    Text value;
    ASSERT_TRUE(environmentVariable("TALLYMOOR_TEST_VALUE", value));
    EXPECT_EQ(value, u"a\u00e9");
    EnvironmentOverride unset("TALLYMOOR_TEST_VALUE", nullptr);
    EXPECT_FALSE(environmentVariable("TALLYMOOR_TEST_VALUE", value));
}

TEST(OsPosix, EnterProgramFolderMovesToTheExecutablesFolder) {
    const fs::path before = fs::current_path();
    enterProgramFolder();
    const fs::path after = fs::current_path();
    fs::current_path(before);
    EXPECT_EQ(after, fs::canonical("/proc/self/exe").parent_path());
}

TEST(OsPosix, SleepingMovesTheTickCountOn) {
    const int32_t before = tickCount();
    sleepMs(20);
    // Subtracting as unsigned keeps this right across the 32-bit wrap.
    EXPECT_GE(uint32_t(tickCount()) - uint32_t(before), 20u);
}

// A folder's modification time set an hour back, as a folder nothing has touched for a while.
static void ageFolder(const fs::path& folder) {
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(OsPosix, lookAgainSeesAFolderMadeBelowTheDeepestOneThatExists) {
    Scratch scratch;
    fs::create_directories(scratch.root / "Config");
    ageFolder(scratch.root / "Config");
    PathLook look;
    look.path = scratch.text("config/game/logs");  // names matched without regard to case
    EXPECT_TRUE(lookAgain(look)) << "the first look";
    EXPECT_FALSE(look.found);
    EXPECT_FALSE(lookAgain(look)) << "nothing changed under Config";

    fs::create_directories(scratch.root / "Config" / "GAME");
    EXPECT_TRUE(lookAgain(look)) << "Config changed";
    EXPECT_FALSE(look.found);
    // GAME's time is too recent to tell a change made in the same tick: each look walks again.
    EXPECT_TRUE(lookAgain(look));
    fs::create_directories(scratch.root / "Config" / "GAME" / "Logs");
    EXPECT_TRUE(lookAgain(look));
    EXPECT_TRUE(look.found);
    EXPECT_TRUE(look.folder);

    // A file of that name is found, but is no folder.
    PathLook file;
    file.path = scratch.text("config/game/logs");
    fs::remove(scratch.root / "Config" / "GAME" / "Logs");
    scratch.write("Config/GAME/Logs", "x");
    EXPECT_TRUE(lookAgain(file));
    EXPECT_TRUE(file.found);
    EXPECT_FALSE(file.folder);
}

TEST(OsPosix, lookAgainSeesTheDeepestFolderReplaced) {
    Scratch scratch;
    fs::create_directories(scratch.root / "a");
    ageFolder(scratch.root / "a");
    PathLook look;
    look.path = scratch.text("a/b");
    lookAgain(look);
    EXPECT_FALSE(lookAgain(look));
    // Renamed away and made anew with the same time: another inode, so another folder.
    fs::rename(scratch.root / "a", scratch.root / "old");
    fs::create_directories(scratch.root / "a" / "b");
    ageFolder(scratch.root / "a");
    EXPECT_TRUE(lookAgain(look));
    EXPECT_TRUE(look.found && look.folder);
}

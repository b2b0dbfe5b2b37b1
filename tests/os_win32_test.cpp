// os_win32_test.cpp - the Windows OS services against the real file system (run under Wine in
// CI): listing, reading a log the game keeps writing, renaming and deleting, the environment
// and names outside ASCII. Each test makes its own folder under the temp folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "os.h"
#include "os_win32.h"
#include "support/temp_dir.h"

// A folder of the given name inside the test's own temp folder.
static Text freshFolder(const TempDir& top, const char16_t* name) {
    std::wstring folder = top.path.wstring() + L"\\" +
                          std::wstring(name, name + std::char_traits<char16_t>::length(name));
    CreateDirectoryW(folder.c_str(), nullptr);
    return Text(folder.begin(), folder.end());
}

// A file at path holding bytes; false when it can't be written. std::filesystem takes the wide
// name as it is.
static bool writeFile(const Text& path, std::string_view bytes) {
    std::ofstream out(std::filesystem::path(wideText(path)), std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.flush().good();
}

static std::vector<Text> sorted(std::vector<Text> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OsWin32, ListingGivesEveryNameAsSpeltWithEitherSeparator) {
    TempDir top{"tallymoor-os"};
    Text folder = freshFolder(top, u"Bj\u00f6rn");
    ASSERT_TRUE(writeFile(folder + u"\\b.txt", "b"));
    ASSERT_TRUE(writeFile(folder + u"/a.txt", "a"));
    ASSERT_TRUE(writeFile(folder + u"\\\u00c4rger \u4e2d.txt", "c"));
    CreateDirectoryW(wideText(folder + u"\\sub").c_str(), nullptr);
    std::vector<Text> expected =
        sorted({u".", u"..", u"a.txt", u"b.txt", u"sub", u"\u00c4rger \u4e2d.txt"});

    Text forward = folder;
    std::replace(forward.begin(), forward.end(), u'\\', u'/');
    for (const Text& spelling : {folder, folder + u"\\", forward, forward + u"/"}) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        std::vector<Text> names;
        ASSERT_TRUE(listFolder(spelling, names));
        EXPECT_EQ(sorted(names), expected);
    }
}

TEST(OsWin32, ListingFailsOnWhatIsNoFolder) {
    TempDir top{"tallymoor-os"};
    Text folder = freshFolder(top, u"nofolder");
    ASSERT_TRUE(writeFile(folder + u"\\file.txt", "x"));
    for (const Text& path : {folder + u"\\missing", folder + u"\\file.txt", Text()}) {
        std::vector<Text> names = {u"stale"};
        EXPECT_FALSE(listFolder(path, names));
        EXPECT_TRUE(names.empty());
    }
}

TEST(OsWin32, OpensOnlyRegularFilesAndReadsAtOffsets) {
    TempDir top{"tallymoor-os"};
    Text folder = freshFolder(top, u"read");
    Text path = folder + u"\\log.txt";
    ASSERT_TRUE(writeFile(path, std::string_view("0123456789", 10)));

    OsFile file;
    ASSERT_TRUE(openFile(path, file));
    EXPECT_EQ(file.size, 10);
    struct Case {
        int64_t offset, count;
        const char* bytes;
    };
    const Case cases[] = {{0, 4, "0123"}, {7, 10, "789"}, {10, 4, ""}, {25, 4, ""}, {3, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char buffer[16] = {};
        int64_t got = readFileAt(file, c.offset, buffer, c.count);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), c.bytes);
    }
    closeFile(file);
    EXPECT_EQ(file.handle, -1);
    closeFile(file);  // a second close is harmless

    for (const Text& other : {folder, folder + u"\\missing.txt", Text(u"NUL"), Text(u"CON")}) {
        SCOPED_TRACE(std::string(other.begin(), other.end()));
        OsFile rejected;
        EXPECT_FALSE(openFile(other, rejected));
        EXPECT_EQ(rejected.handle, -1);
    }
}

TEST(OsWin32, TheGameMayAppendRenameAndDeleteWhileTheLogIsOpen) {
    TempDir top{"tallymoor-os"};
    Text folder = freshFolder(top, u"share");
    Text path = folder + u"\\chat.txt";
    ASSERT_TRUE(writeFile(path, "first\n"));
    OsFile file;
    ASSERT_TRUE(openFile(path, file));

    // The game holds its log open for appending, sharing read and write only.
    HANDLE writer =
        CreateFileW(wideText(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, "more\n", 5, &written, nullptr));
    CloseHandle(writer);
    EXPECT_EQ(file.size, 6);  // the size at open bounds this reload

    EXPECT_TRUE(MoveFileW(wideText(path).c_str(), wideText(folder + u"\\old.txt").c_str()));
    char buffer[16] = {};
    EXPECT_EQ(readFileAt(file, 0, buffer, 11), 11);
    EXPECT_EQ(std::string(buffer, 11), "first\nmore\n");
    EXPECT_TRUE(DeleteFileW(wideText(folder + u"\\old.txt").c_str()));
    closeFile(file);
}

TEST(OsWin32, ALogDeeperThan260CharactersIsListedAndRead) {
    TempDir top{"tallymoor-os"};
    // Folders made one level at a time; removed here, deepest first, pass or fail.
    struct Made {
        std::vector<std::wstring> paths;
        ~Made() {
            for (auto path = paths.rbegin(); path != paths.rend(); ++path)
                if (!DeleteFileW(path->c_str())) RemoveDirectoryW(path->c_str());
        }
    } made;
    Text folder = freshFolder(top, u"long");
    const Text level = u"\\Shroud of the Avatar player with a long profile name";
    while (folder.size() < 300) {
        folder += level;
        made.paths.push_back(wideText(folder));
        ASSERT_TRUE(CreateDirectoryW(made.paths.back().c_str(), nullptr));
    }
    const std::string bytes = "[12/20/2026 10:00:00 AM] AdventurerLevel: 80 \r\n";
    made.paths.push_back(wideText(folder + u"\\SotAChatLog_Pellin_2026-12-20.txt"));
    ASSERT_TRUE(writeFile(folder + u"\\SotAChatLog_Pellin_2026-12-20.txt", bytes));

    Text forward = folder;
    std::replace(forward.begin(), forward.end(), u'\\', u'/');
    for (const Text& spelling : {folder, forward}) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        std::vector<Text> names;
        ASSERT_TRUE(listFolder(spelling, names));
        EXPECT_EQ(sorted(names), sorted({u".", u"..", u"SotAChatLog_Pellin_2026-12-20.txt"}));
        // Upper-cased, as the reload asks for it.
        OsFile file;
        ASSERT_TRUE(openFile(spelling + u"/SOTACHATLOG_PELLIN_2026-12-20.TXT", file));
        std::string read(bytes.size(), '\0');
        EXPECT_EQ(readFileAt(file, 0, read.data(), int64_t(read.size())), int64_t(bytes.size()));
        EXPECT_EQ(read, bytes);
        closeFile(file);
    }
}

TEST(OsWin32, EnvironmentTellsUnsetFromEmptyAndKeepsEveryUnit) {
    struct Case {
        const char* name;
        bool set;
        std::wstring value;
    };
    const Case cases[] = {{"TALLYMOOR_UNSET", false, L""},
                          {"TALLYMOOR_EMPTY", true, L""},
                          {"TALLYMOOR_NAME", true, L"C:\\Users\\Bj\u00f6rn \u4e2d"},
                          {"TALLYMOOR_LONG", true, std::wstring(3000, L'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        SetEnvironmentVariableW(std::wstring(name.begin(), name.end()).c_str(),
                                c.set ? c.value.c_str() : nullptr);
        Text got = u"stale";
        EXPECT_EQ(environmentVariable(c.name, got), c.set);
        EXPECT_EQ(wideText(got), c.value);
    }
}

TEST(OsWin32, ProfileFolderIsUserProfileOrEmpty) {
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\Bj\u00f6rn");
    EXPECT_EQ(profileFolderFromEnvironment(), u"C:\\Users\\Bj\u00f6rn");
    SetEnvironmentVariableW(L"USERPROFILE", nullptr);
    EXPECT_EQ(profileFolderFromEnvironment(), u"");
}

// Where the system's Fonts folder holds tahoma.ttf (a Windows, the tests' Wine prefix), GDI's
// face for "Tahoma" is that file, whole.
TEST(OsWin32, TheSystemServesTahomaAsTheFileInItsFontsFolder) {
    const Text windows = systemWindowsFolder();
    ASSERT_FALSE(windows.empty());
    std::ifstream file(std::filesystem::path(wideText(concat(windows, u"\\Fonts\\tahoma.ttf"))),
                       std::ios::binary);
    const std::vector<unsigned char> onDisk{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
    if (onDisk.empty()) GTEST_SKIP() << "no tahoma.ttf in " << textToUtf8(windows) << "\\Fonts";
    std::vector<unsigned char> served;
    ASSERT_TRUE(systemFontFile(u"Tahoma", served));
    EXPECT_TRUE(served == onDisk);
}

TEST(OsWin32, ProgramFolderBecomesTheWorkingFolder) {
    TempDir top{"tallymoor-os"};
    SetCurrentDirectoryW(wideText(freshFolder(top, u"elsewhere")).c_str());
    enterProgramFolder();
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    Text ownName(path.begin() + static_cast<ptrdiff_t>(path.find_last_of(L"\\/") + 1), path.end());
    OsFile file;
    EXPECT_TRUE(openFile(ownName, file));  // found relative to the working folder
    closeFile(file);
}

TEST(OsWin32, SleepsAtLeastAsLongAsAsked) {
    useFineTimer();
    int32_t before = tickCount();
    sleepMs(30);
    EXPECT_GE(tickCount() - before, 29);  // the tick may lag Sleep's own timer by one
    sleepMs(-5);                          // a negative time sleeps not at all rather than forever
}

// os_win32_test.cpp - the Windows OS services against the real file system (run under Wine in
// CI): listing, reading a log the game keeps writing, renaming and deleting, the environment,
// names outside ASCII and the font file GDI serves. Each test makes its own folder under the temp
// folder.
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
    // char16_t and wchar_t are both 16 bits wide on Windows but distinct types, so the name is
    // copied unit by unit.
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
    // The stream buffers its output, so it is flushed before its state is read; otherwise a failed
    // write could go unnoticed until the destructor.
    return out.flush().good();
}

// Takes a copy and orders it by 16-bit unit. Used on both sides of a comparison, it makes the
// check independent of the order in which names are listed.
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
    // Backslashes and slashes, each with and without a trailing separator, must all name the same
    // folder.
    for (const Text& spelling : {folder, folder + u"\\", forward, forward + u"/"}) {
        // Narrows each unit to a char, which is good enough for a trace label but not for a path.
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
    // The three failures are a missing folder, a regular file and an empty path. The stale entry
    // is set afresh for each, so each failure must clear the list itself.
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
    // Offset 7 asks for ten bytes and gets the last three. Offset 10 is exactly the end, 25 lies
    // beyond it, and a count of zero reads nothing.
    const Case cases[] = {{0, 4, "0123"}, {7, 10, "789"}, {10, 4, ""}, {25, 4, ""}, {3, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char buffer[16] = {};
        int64_t got = readFileAt(file, c.offset, buffer, c.count);
        // The returned count sets the string's length, so this one comparison checks both the
        // count and the bytes.
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), c.bytes);
    }
    closeFile(file);
    EXPECT_EQ(file.handle, -1);
    closeFile(file);  // a second close is harmless

    // NUL and CON are device names that Windows accepts almost anywhere a file name goes, so
    // openFile must reject them as it does a folder.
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
    // This open succeeds only if the handle from openFile shares write access; otherwise Windows
    // reports a sharing violation.
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, "more\n", 5, &written, nullptr));
    // The writer does not share delete access, so it has to be closed before the rename below can
    // succeed.
    CloseHandle(writer);
    EXPECT_EQ(file.size, 6);  // the size at open bounds this reload

    // The file from openFile is still open here, so renaming and deleting work only if its handle
    // shares delete access.
    EXPECT_TRUE(MoveFileW(wideText(path).c_str(), wideText(folder + u"\\old.txt").c_str()));
    char buffer[16] = {};
    // Reads 11 bytes, the 6 seen at open and the 5 appended since: the handle follows the renamed
    // file, and readFileAt is not held to the recorded size.
    EXPECT_EQ(readFileAt(file, 0, buffer, 11), 11);
    EXPECT_EQ(std::string(buffer, 11), "first\nmore\n");
    EXPECT_TRUE(DeleteFileW(wideText(folder + u"\\old.txt").c_str()));
    // Windows normally keeps a deleted file until its last handle closes, so this must come before
    // the temp folder is removed.
    closeFile(file);
}

TEST(OsWin32, ALogDeeperThan260CharactersIsListedAndRead) {
    TempDir top{"tallymoor-os"};
    // Folders made one level at a time; removed here, deepest first, pass or fail.
    struct Made {
        std::vector<std::wstring> paths;
        // Walks the list backwards, so the file goes before its folder and each folder before its
        // parent, since Windows removes only empty folders. DeleteFileW fails on a folder, which
        // then falls through to RemoveDirectoryW.
        ~Made() {
            for (auto path = paths.rbegin(); path != paths.rend(); ++path)
                if (!DeleteFileW(path->c_str())) RemoveDirectoryW(path->c_str());
        }
    } made;
    Text folder = freshFolder(top, u"long");
    const Text level = u"\\Shroud of the Avatar player with a long profile name";
    // Each level adds 53 units, so the loop ends with a path of 300 to 352, past the classic limit
    // of 260, while each single name stays short enough to be legal.
    while (folder.size() < 300) {
        folder += level;
        // Recorded before the folder is made: a failing ASSERT_TRUE returns from the test at once,
        // and the destructor still cleans up the levels above.
        made.paths.push_back(wideText(folder));
        ASSERT_TRUE(CreateDirectoryW(made.paths.back().c_str(), nullptr));
    }
    const std::string bytes = "[12/20/2026 10:00:00 AM] AdventurerLevel: 80 \r\n";
    // Added last so that it is the first to be deleted.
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
    // The 3000-unit value is far longer than a 260-unit path buffer, so it shows whether the whole
    // value is fetched.
    const Case cases[] = {{"TALLYMOOR_UNSET", false, L""},
                          {"TALLYMOOR_EMPTY", true, L""},
                          {"TALLYMOOR_NAME", true, L"C:\\Users\\Bj\u00f6rn \u4e2d"},
                          {"TALLYMOOR_LONG", true, std::wstring(3000, L'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // A null value removes the variable, while an empty string leaves it set but empty; the
        // first two rows depend on this difference.
        SetEnvironmentVariableW(std::wstring(name.begin(), name.end()).c_str(),
                                c.set ? c.value.c_str() : nullptr);
        // The old content must go in every case: for an unset variable the call returns false and
        // the text still ends up empty.
        Text got = u"stale";
        EXPECT_EQ(environmentVariable(c.name, got), c.set);
        EXPECT_EQ(wideText(got), c.value);
    }
}

TEST(OsWin32, ProfileFolderIsUserProfileOrEmpty) {
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\Bj\u00f6rn");
    EXPECT_EQ(profileFolderFromEnvironment(), u"C:\\Users\\Bj\u00f6rn");
    // Removes the variable, after which the result must be empty.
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

// Font files are big-endian.
static void putBigEndian(std::string& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift & 0xFF));
}

static uint32_t bigEndianAt(const std::string& in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

// A 'name' table naming the family (in Windows' English) and nothing else of note.
static std::string nameTable(const std::u16string& family) {
    const std::u16string postScript = family.substr(0, family.find(u' ')) + u"Probe";
    const std::pair<uint16_t, std::u16string> names[] = {
        {1, family}, {2, u"Regular"}, {4, family}, {6, postScript}};
    std::string records;
    std::string strings;
    for (const auto& [id, text] : names) {
        putBigEndian(records, 3, 2);      // Windows
        putBigEndian(records, 1, 2);      // Unicode BMP
        putBigEndian(records, 0x409, 2);  // English (United States)
        putBigEndian(records, id, 2);
        putBigEndian(records, static_cast<uint32_t>(text.size() * 2), 2);
        putBigEndian(records, static_cast<uint32_t>(strings.size()), 2);
        for (char16_t unit : text)
            putBigEndian(strings, unit, 2);
    }
    std::string table;
    putBigEndian(table, 0, 2);
    putBigEndian(table, std::size(names), 2);
    putBigEndian(table, static_cast<uint32_t>(6 + records.size()), 2);
    return table + records + strings;
}

// A collection of one face for each family, made of font's tables: every face shares them but
// has a 'name' table of its own.
static std::string collectionOf(const std::string& font,
                                const std::vector<std::u16string>& families) {
    constexpr uint32_t nameTag = 0x6E616D65;
    const size_t tables = bigEndianAt(font, 4, 2);
    const size_t faces = families.size();
    const size_t directoryBytes = 12 + 16 * tables;
    std::string data;  // the tables, each at a multiple of 4 from the collection's start
    const size_t dataStart = 12 + 4 * faces + directoryBytes * faces;
    std::vector<std::string> directories(faces);
    auto place = [&](const std::string& table) {
        const size_t at = dataStart + data.size();
        data += table;
        data.resize((data.size() + 3) / 4 * 4, '\0');
        return at;
    };
    std::vector<size_t> nameAt;
    std::vector<std::string> names;
    for (const std::u16string& family : families) {
        names.push_back(nameTable(family));
        nameAt.push_back(place(names.back()));
    }
    for (size_t face = 0; face < faces; ++face)
        directories[face] = font.substr(0, 12);
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        const uint32_t tag = bigEndianAt(font, record, 4);
        const size_t length = bigEndianAt(font, record + 12, 4);
        const size_t at =
            tag == nameTag ? 0 : place(font.substr(bigEndianAt(font, record + 8, 4), length));
        for (size_t face = 0; face < faces; ++face) {
            std::string& directory = directories[face];
            putBigEndian(directory, tag, 4);
            putBigEndian(directory, 0, 4);  // no checksum: no reader checks one
            putBigEndian(directory, static_cast<uint32_t>(tag == nameTag ? nameAt[face] : at), 4);
            putBigEndian(directory,
                         static_cast<uint32_t>(tag == nameTag ? names[face].size() : length), 4);
        }
    }
    std::string collection = "ttcf";
    putBigEndian(collection, 0x00010000, 4);
    putBigEndian(collection, static_cast<uint32_t>(faces), 4);
    for (size_t face = 0; face < faces; ++face)
        putBigEndian(collection, static_cast<uint32_t>(12 + 4 * faces + directoryBytes * face), 4);
    for (const std::string& directory : directories)
        collection += directory;
    return collection + data;
}

// The family that the first face of a collection names (its name record 1), or "" for a file
// that is not a collection.
static std::u16string firstFaceFamily(const std::string& file) {
    if (file.compare(0, 4, "ttcf") != 0) return u"";
    const size_t face = bigEndianAt(file, 12, 4);
    for (size_t i = 0; i < bigEndianAt(file, face + 4, 2); ++i) {
        const size_t record = face + 12 + 16 * i;
        if (bigEndianAt(file, record, 4) != 0x6E616D65) continue;
        const size_t table = bigEndianAt(file, record + 8, 4);
        const size_t strings = table + bigEndianAt(file, table + 4, 2);
        const size_t length = bigEndianAt(file, table + 6 + 8, 2);  // record 0 names the family
        const size_t at = strings + bigEndianAt(file, table + 6 + 10, 2);
        std::u16string family;
        for (size_t unit = 0; unit < length / 2; ++unit)
            family.push_back(static_cast<char16_t>(bigEndianAt(file, at + 2 * unit, 2)));
        return family;
    }
    return u"";
}

// Where GDI serves a face of a collection, the collection comes whole, with the face GDI
// selected first in it, whichever place it had.
TEST(OsWin32, AFaceOfACollectionComesFirstInIt) {
    const Text windows = systemWindowsFolder();
    ASSERT_FALSE(windows.empty());
    std::ifstream tahoma(std::filesystem::path(wideText(concat(windows, u"\\Fonts\\tahoma.ttf"))),
                         std::ios::binary);
    const std::string font{std::istreambuf_iterator<char>(tahoma),
                           std::istreambuf_iterator<char>()};
    if (font.size() < 12) GTEST_SKIP() << "no tahoma.ttf in " << textToUtf8(windows) << "\\Fonts";
    const std::vector<std::u16string> families = {u"Tallymoor Probe One", u"Tallymoor Probe Two",
                                                  u"Tallymoor Probe Three"};
    TempDir top{"tallymoor-os"};
    const std::wstring path = top.path.wstring() + L"\\probes.ttc";
    ASSERT_TRUE(writeFile(Text(path.begin(), path.end()), collectionOf(font, families)));
    ASSERT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 3);
    for (const std::u16string& family : families) {
        SCOPED_TRACE(textToUtf8(family));
        std::vector<unsigned char> served;
        ASSERT_TRUE(systemFontFile(family, served));
        EXPECT_EQ(firstFaceFamily(std::string(served.begin(), served.end())), family);
    }
    RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
}

TEST(OsWin32, ProgramFolderBecomesTheWorkingFolder) {
    TempDir top{"tallymoor-os"};
    // Moves elsewhere first, so the check can't pass merely because the test was started from its
    // own folder.
    SetCurrentDirectoryW(wideText(freshFolder(top, u"elsewhere")).c_str());
    enterProgramFolder();
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps what follows the last separator, giving the executable's bare name, which resolves
    // only against the working folder.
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
    // Passed on as an unsigned DWORD, -5 would be 4294967291 ms, nearly 50 days.
    sleepMs(-5);                          // a negative time sleeps not at all rather than forever
}

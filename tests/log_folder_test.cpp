// The library folders read from a Steam libraryfolders.vdf: only each library's "path", unescaped
// as Valve's KeyValues text escapes it, and only absolute ones. Where the board looks as a whole
// is checked through the replay tool (log_folder_homes.py).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_folder.h"

static std::vector<std::string> folders(const std::string& vdf) {
    std::vector<std::string> found;
    for (const Text& folder : steamLibraryFolders(vdf))
        found.push_back(textToUtf8(folder));
    return found;
}

TEST(LogFolder, steamLibraryFoldersReadsEachLibrarysPath) {
    struct Case {
        const char* name;
        std::string vdf;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"as Steam writes it",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"326160\"\t\t\"1\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/SteamLibrary/\"\n\t}\n}\n",
         {"/home/p/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"escapes",
         R"("libraryfolders" { "0" { "path" "/mnt/a \"b\"\\c\q" } })",
         {"/mnt/a \"b\"\\c\\q"}},
        {"keys without regard to case, bare words, comments",
         "libraryfolders { // \"path\" \"/no\"\n 0 { PATH /mnt/bare } }",
         {"/mnt/bare"}},
        {"Steam's list before 2021",
         R"("LibraryFolders" { "TimeNextStatsReport" "1" "1" "/mnt/old" })",
         {"/mnt/old"}},
        {"a path outside a library's block, or in its apps, or relative",
         R"("libraryfolders" { "path" "/top" "0" { "apps" { "path" "/deep" } "path" "rel/x" } })",
         {}},
        {"a condition after a value",
         R"("libraryfolders" { "0" { "path" "/mnt/c" [$LINUX] } })",
         {"/mnt/c"}},
        {"the text ends inside a word", R"("libraryfolders" { "0" { "path" "/mnt/cut)", {}},
        {"more closing braces than opening",
         "} } \"libraryfolders\" { \"0\" { \"path\" \"/x\" } }",
         {"/x"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folders(c.vdf), c.folders);
    }
}

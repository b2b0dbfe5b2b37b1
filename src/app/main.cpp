// main.cpp - the board's entry point. On Windows the board is a windowed (WIN32) program, which
// the system enters at WinMain; mingw-w64 and MSVC both start it there, and it takes no
// arguments. Elsewhere it is main, which takes the options a Linux program answers to:
// --chat-logs DIR, --help and --version. Beside their answers, the only report of its own is
// the fault box.

#include "board_program.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return runBoard();
}
#else
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

static constexpr const char* programName = "tallymoor";
static constexpr std::string_view logFolderOption = "--chat-logs";
// The status of a command line the program does not take, as getopt's users give it.
static constexpr int usageStatus = 2;
static constexpr const char* helpText =
    "Usage: tallymoor [--chat-logs DIR]\n"
    "Shows the statistics of Shroud of the Avatar's latest /stats output as a board,\n"
    "marking the values that changed. Type /stats in the game's chat to update it.\n"
    "\n"
    "  --chat-logs DIR  read the game's chat logs in DIR, in place of the folders below\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Without --chat-logs it reads the first of these folders that exists, and while\n"
    "none does, it looks again every few seconds:\n"
    "  $USERPROFILE/AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs,\n"
    "    when USERPROFILE is set;\n"
    "  $XDG_CONFIG_HOME/Portalarium/Shroud of the Avatar/ChatLogs (~/.config when\n"
    "    XDG_CONFIG_HOME is unset), the game's Linux client;\n"
    "  STEAM/steamapps/compatdata/326160/pfx/drive_c/users/steamuser/AppData/Roaming/\n"
    "    Portalarium/Shroud of the Avatar/ChatLogs, the Windows client under Proton, for\n"
    "    each Steam library: ~/.steam/steam, ~/.local/share/Steam, Flatpak Steam's\n"
    "    ~/.var/app/com.valvesoftware.Steam/.steam/steam, and the libraries their\n"
    "    steamapps/libraryfolders.vdf lists;\n"
    "  PREFIX/drive_c/users/$USER/AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs,\n"
    "    the Windows client under Wine, PREFIX being $WINEPREFIX or ~/.wine.\n"
    "Names in these folders match without regard to case. In the game, /datafolder opens\n"
    "the folder that holds ChatLogs.\n";

static int badUsage(const std::string& problem) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", programName, problem.c_str(), programName);
    return usageStatus;
}

int main(int argc, char** argv) {
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", programName, textToUtf8(versionText()).c_str());
            return 0;
        }
        std::string_view folder;
        if (argument == logFolderOption) {
            if (i + 1 >= argc) return badUsage("option '--chat-logs' needs a folder");
            folder = argv[++i];
        } else if (argument.starts_with(std::string(logFolderOption) + "=")) {
            folder = argument.substr(logFolderOption.size() + 1);
        } else if (argument.starts_with("-")) {
            return badUsage("unknown option '" + std::string(argument) + "'");
        } else {
            return badUsage("unexpected argument '" + std::string(argument) + "'");
        }
        if (folder.empty()) return badUsage("option '--chat-logs' needs a folder");
        // The board works from its own folder, so a relative folder is taken from where it was
        // started.
        std::error_code failed;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, failed);
        options.replaceLogFolder = true;
        options.logFolder = utf8ToText(failed ? std::string(folder) : absolute.string());
    }
    return runBoard(options);
}
#endif

// args_win32.cpp - command-line arguments and standard streams on Windows: the arguments come
// wide from the command line itself, so a profile such as C:\Users\Björn survives any code page;
// the streams are put in binary mode, so output lines end in LF as they do on Linux.

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <shellapi.h>

#include "os.h"

std::vector<Text> commandLineArguments(int, char**) {
    std::vector<Text> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// args_posix.cpp - command-line arguments and standard streams on Linux: UTF-8 already,
// and bytes pass through unchanged.

#include "os.h"

std::vector<Text> commandLineArguments(int argc, char** argv) {
    std::vector<Text> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8ToText(argv[i]));
    return arguments;
}

void useBinaryStandardStreams() {}

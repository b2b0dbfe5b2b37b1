// main.cpp - the history program's entry point: a console program on every system.
#include "history_program.h"
#include "os.h"

int main(int argc, char** argv) {
    return runHistory(commandLineArguments(argc, argv));
}

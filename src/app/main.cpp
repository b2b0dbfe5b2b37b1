// main.cpp - the board's entry point. On Windows the board is a windowed (WIN32) program, which
// the system enters at WinMain; mingw-w64 and MSVC both start it there. Elsewhere it is main.
// Takes no arguments and reads no settings; the only report of its own is the fault box.

#include "board_program.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return runBoard();
}
#else
int main() {
    return runBoard();
}
#endif

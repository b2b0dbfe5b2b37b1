// history_program.h - the history program's run: its options, what it reads, writes and prints.
// main.cpp only hands it the arguments; the tests run it through the same entry.
#pragma once

#include <vector>

#include "text.h"

// Exit statuses: 2 for a wrong command line (an unknown option, a statistic no output holds, an
// output path in the chat-log folder), 1 when the folder can't be read or an output written.
constexpr int historyUsageStatus = 2;
constexpr int historyFailureStatus = 1;

// Runs the program on its arguments (after its name); gives its exit status. With none, on
// Windows it writes history.csv and history.png to Documents\Tallymoor and waits for Enter;
// elsewhere it prints the summary.
int runHistory(const std::vector<Text>& arguments);

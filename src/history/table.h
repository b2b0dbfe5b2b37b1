// table.h - the history as CSV (RFC 4180): CRLF line ends, a field quoted when it holds a comma,
// a quote, a CR or an LF, quotes inside doubled; UTF-8 (history.h's appendAsUtf8).
// Columns: avatar, time, log, then one per statistic. Writes through a sink, so a year's table
// never needs to be held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history.h"

// The columns of statistics: every name in the order the sorted outputs first show it.
std::vector<uint32_t> namesInOrder(const History& history);

// The names' indices for the names wanted (UTF-8, as appendAsUtf8 shows them), in that order;
// false, with the first name no output holds in missing, when one is not among them.
bool namesWanted(const History& history, const std::vector<std::string>& wanted,
                 std::vector<uint32_t>& columns, std::string& missing);

// Writes the table of the outputs with the columns given to sink, a piece at a time. The time is
// ISO 8601 in the log's local time, or the timestamp's own text when it reads as no time; a
// statistic the output lacks is an empty field; of a name an output holds twice, the first value.
void writeTable(const History& history, const std::vector<uint32_t>& columns,
                const std::function<void(std::string_view)>& sink);

// One CSV field, quoted when it must be; the bytes go through appendAsUtf8.
void appendField(std::string& out, std::string_view bytes);

// table.cpp - writes the history as CSV, one row per output, in the outputs' order.

#include "table.h"

#include <algorithm>
#include <cstring>

// Rows are handed to the sink in pieces of about this size.
constexpr size_t pieceBytes = 64 * 1024;
constexpr uint32_t noColumn = UINT32_MAX;

std::vector<uint32_t> namesInOrder(const History& history) {
    std::vector<bool> seen(history.names.size());
    std::vector<uint32_t> columns;
    for (const Output& output : history.outputs)
        for (uint32_t k = 0; k < output.pairCount; ++k) {
            const uint32_t name = output.names[k];
            if (!seen[name]) columns.push_back(name);
            seen[name] = true;
        }
    return columns;
}

bool namesWanted(const History& history, const std::vector<std::string>& wanted,
                 std::vector<uint32_t>& columns, std::string& missing) {
    columns.clear();
    // Names are matched as they are shown, so a name the log spells in Latin-1 is found by the
    // UTF-8 the player types, as is one spelt in UTF-8.
    std::vector<std::string> shown(history.names.size());
    for (size_t name = 0; name < history.names.size(); ++name)
        appendAsUtf8(shown[name], history.names[name]);
    for (const std::string& name : wanted) {
        const auto found = std::find(shown.begin(), shown.end(), name);
        if (found == shown.end()) {
            missing = name;
            return false;
        }
        columns.push_back(uint32_t(found - shown.begin()));
    }
    return true;
}

void appendField(std::string& out, std::string_view bytes) {
    if (bytes.find_first_of(",\"\r\n") == std::string_view::npos) {
        appendAsUtf8(out, bytes);
        return;
    }
    out += '"';
    for (size_t at = 0; at < bytes.size();) {
        const size_t quote = bytes.find('"', at);
        const size_t stop = quote == std::string_view::npos ? bytes.size() : quote + 1;
        appendAsUtf8(out, bytes.substr(at, stop - at));
        if (quote != std::string_view::npos) out += '"';  // the quote doubled
        at = stop;
    }
    out += '"';
}

void writeTable(const History& history, const std::vector<uint32_t>& columns,
                const std::function<void(std::string_view)>& sink) {
    std::string out = "avatar,time,log";
    for (const uint32_t name : columns) {
        out += ',';
        appendField(out, history.names[name]);
    }
    out += "\r\n";
    // Per name, its column; per column, the value of the output at hand.
    std::vector<uint32_t> columnOf(history.names.size(), noColumn);
    for (size_t c = 0; c < columns.size(); ++c)
        columnOf[columns[c]] = uint32_t(c);
    std::vector<std::string_view> row(columns.size());
    std::vector<bool> filled(columns.size());
    for (const Output& output : history.outputs) {
        appendField(out, history.avatars[output.avatar]);
        out += ',';
        const std::string_view stamp = stampOf(history, output);
        LocalTime time;
        if (output.timed && readTimestamp(stamp, time)) {
            out += isoTime(time);
        } else {
            appendField(out, stamp);
        }
        out += ',';
        appendField(out, textToUtf8(history.logs[output.log]));
        std::fill(filled.begin(), filled.end(), false);
        for (uint32_t k = 0; k < output.pairCount; ++k) {
            const uint32_t column = columnOf[output.names[k]];
            if (column == noColumn || filled[column]) continue;
            row[column] = pairValueOf(history, output, k);
            filled[column] = true;
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            out += ',';
            if (filled[c]) appendField(out, row[c]);
        }
        out += "\r\n";
        if (out.size() >= pieceBytes) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
}

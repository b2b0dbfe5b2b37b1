// replay.cpp - tallymoor-replay: the board's own start-up and frame loop, headless, on a
// simulated clock. Reads commands on standard input, one a line, and writes what every frame
// draws as JSON Lines on standard output, flushed after every command.

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock_sim.h"
#include "draw.h"
#include "draw_headless.h"
#include "main_loop.h"
#include "os.h"
#include "placement.h"
#include "replay_file.h"

static constexpr uint32_t defaultStartTick = 1000000;

// A JSON string of the text's code units; a lone surrogate is written as an escape.
static std::string jsonString(const Text& text) {
    std::string out = "\"";
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += textToUtf8(text.substr(i, 2));
            ++i;
        } else if (high || low || unit < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{unit});
            out += escape;
        } else if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else {
            out += textToUtf8(Text(1, unit));
        }
    }
    return out + "\"";
}

static void emit(const std::string& line) {
    std::fwrite((line + "\n").data(), 1, line.size() + 1, stdout);
}

static void emitError(const std::string& message) {
    emit("{\"op\":\"error\",\"message\":" + jsonString(utf8ToText(message)) + "}");
}

// A whole decimal number in [low, high], or nothing.
static std::optional<int64_t> number(const std::string& word, int64_t low, int64_t high) {
    if (word.empty() || word.size() > 12) return std::nullopt;
    size_t start = word[0] == '-' ? 1 : 0;
    if (start == word.size()) return std::nullopt;
    int64_t value = 0;
    for (size_t i = start; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        value = value * 10 + (word[i] - '0');
    }
    if (start == 1) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The line's first word, and what follows the single space after it.
static std::pair<std::string, std::string> split(const std::string& line) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

static void runFrames(MainLoop& loop, int64_t count, int64_t& frameIndex) {
    if (loop.quit != 0) {
        emit("{\"op\":\"ended\"}");
        return;
    }
    for (int64_t k = 0; k < count; ++k) {
        emit("{\"op\":\"frame\",\"index\":" + std::to_string(frameIndex++) +
             ",\"tick\":" + std::to_string(tickCount()) + "}");
        // Every reload moves its deadline on: at the very tick of the last reload that deadline
        // reads 3000 ms ahead, so no reload is due there. The first frame reloads whatever its
        // deadline.
        const bool reloads = loop.firstFrame;
        const int32_t deadline = loop.nextReload;
        runFrame(loop);
        if (reloads || loop.nextReload != deadline) emit("{\"op\":\"reload\"}");
        for (const DrawnText& call : presentedTexts()) {
            char head[160];
            std::snprintf(head, sizeof head,
                          "{\"op\":\"text\",\"x\":%d,\"y\":%d,\"rgb\":[%d,%d,%d],"
                          "\"scale\":[%g,%g],\"text\":",
                          call.x, call.y, call.red, call.green, call.blue, double{call.sx},
                          double{call.sy});
            emit(head + jsonString(call.text) + "}");
        }
        emit("{\"op\":\"present\"}");
        if (loop.quit != 0) {
            emit("{\"op\":\"ended\"}");
            return;
        }
    }
}

static bool runCommand(MainLoop& loop, const std::string& line, int64_t& frameIndex) {
    auto [word, rest] = split(line);
    if (word == "frames") {
        auto count = number(rest, 0, 1'000'000'000);
        if (!count) return false;
        runFrames(loop, *count, frameIndex);
    } else if (word == "advance") {
        auto ms = number(rest, 0, 4294967295);
        if (!ms) return false;
        advanceSimulatedTicks(static_cast<uint32_t>(*ms));
    } else if (line == "close") {
        requestClose();
    } else if (word == "png" && !rest.empty()) {
        const std::string png = presentedPng();
        if (png.empty() || !writeFile(utf8ToText(rest), png)) {
            emitError("cannot write " + rest);
        }
    } else if (word == "place") {
        // W H R B, each followed by one space; the title is all the rest.
        int32_t values[4];
        std::string remaining = rest;
        for (int32_t& value : values) {
            size_t space = remaining.find(' ');
            if (space == std::string::npos) return false;
            auto parsed = number(remaining.substr(0, space), -2147483647 - 1, 2147483647);
            if (!parsed) return false;
            value = static_cast<int32_t>(*parsed);
            remaining = remaining.substr(space + 1);
        }
        ScreenPoint at =
            placeWindow(utf8ToText(remaining), values[0], values[1], values[2], values[3]);
        emit("{\"op\":\"place\",\"x\":" + std::to_string(at.x) + ",\"y\":" + std::to_string(at.y) +
             "}");
    } else {
        return false;
    }
    return true;
}

static int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "tallymoor-replay: %s\n"
                 "usage: tallymoor-replay [--profile DIR | --chat-logs DIR] [--font PATH|none] "
                 "[--start-tick N]\n",
                 problem.c_str());
    return 2;
}

int main(int argc, char** argv) {
    useBinaryStandardStreams();
    std::vector<Text> arguments = commandLineArguments(argc, argv);
    StartOptions options;
    uint32_t startTick = defaultStartTick;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = textToUtf8(arguments[i]);
        if (i + 1 >= arguments.size()) return usage("missing value after " + name);
        const Text& value = arguments[++i];
        if (name == "--profile") {
            options.replaceProfile = true;
            options.profileFolder = value;
        } else if (name == "--chat-logs") {
            options.replaceLogFolder = true;
            options.logFolder = value;
        } else if (name == "--font") {
            options.replaceFont = true;
            options.fontPath = value == u"none" ? Text() : value;
        } else if (name == "--start-tick") {
            auto tick = number(textToUtf8(value), -2147483647 - 1, 4294967295);
            if (!tick) return usage("--start-tick takes a 32-bit integer");
            startTick = static_cast<uint32_t>(*tick);
        } else {
            return usage("unknown option " + name);
        }
    }

    setSimulatedTicks(startTick);
    auto loop = std::make_unique<MainLoop>();
    if (!startUp(*loop, options)) return 1;
    emit("{\"op\":\"start\",\"title\":" + jsonString(loop->title) + ",\"width\":" +
         std::to_string(surfaceWidth()) + ",\"height\":" + std::to_string(surfaceHeight()) +
         ",\"font\":" + (loop->font ? "true" : "false") + "}");
    emit("{\"op\":\"ready\"}");
    std::fflush(stdout);

    int64_t frameIndex = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!runCommand(*loop, line, frameIndex)) emitError("malformed command: " + line);
        emit("{\"op\":\"ready\"}");
        std::fflush(stdout);
    }
    return 0;
}

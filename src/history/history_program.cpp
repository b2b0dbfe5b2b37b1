// history_program.cpp - the history program: reads the chat-log folder, then prints the summary
// and writes the table and the chart it is asked for. Its outputs are written whole, never into
// the chat-log folder; a wrong command line is one line on stderr and exit status 2.

#include "history_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board_font.h"
#include "chart.h"
#include "history.h"
#include "log_folder.h"
#include "os.h"
#include "png.h"
#include "summary.h"
#include "table.h"
#include "write.h"

static const char* const usageText =
    "Usage: tallymoor-history [OPTION]...\n"
    "Reads every /stats output of the game's chat logs and prints, per avatar and day, the\n"
    "first and last output's time and what rose between them, in all and per hour, with each\n"
    "session (outputs no more than an hour apart) below its day.\n"
    "\n"
    "  --chat-logs DIR     read this chat-log folder (by default the one the board reads)\n"
    "  --csv FILE          write every output as a row of CSV to FILE; - for standard output\n"
    "                      (the summary is then not printed)\n"
    "  --chart A,B,...     draw these statistics over time into the PNG of --out\n"
    "  --out FILE.png      where --chart draws\n"
    "  --avatar NAME       only this avatar's logs\n"
    "  --since YYYY-MM-DD  only outputs of this day and later\n"
    "  --stats A,B,...     only these statistics, in this order, in the table and summary\n"
    "  --help              show this and end\n"
    "\n"
    "Columns of the table: avatar, time (ISO 8601, the log's local time), log, then each\n"
    "statistic in the order first seen. Files are written whole, under a new name that is\n"
    "renamed at the end, and never into the chat-log folder. With no options on Windows, the\n"
    "program writes history.csv and history.png (the experience statistics) to\n"
    "Documents\\Tallymoor, prints the summary and waits for Enter.\n";

// The statistics the double-clicked program draws.
static const char* const experienceNames[] = {"AdventurerExperience", "ProducerExperience"};
static const char16_t* const documentsSubfolder = u"\\Tallymoor";
static const char16_t* const documentsTable = u"\\history.csv";
static const char16_t* const documentsChart = u"\\history.png";

struct Options {
    bool folderGiven = false;
    Text folder;
    bool csv = false;
    Text csvPath;
    std::vector<std::string> chart;
    bool out = false;
    Text outPath;
    HistoryFilter filter;
    bool stats = false;
    std::vector<std::string> statNames;
    bool help = false;
};

// The folder the board reads on this system, by the board's own search; empty when none exists.
static Text boardFolder() {
    LogFolderSearch search;
    return findLogFolder(search);
}

static void complain(const std::string& line) {
    std::fprintf(stderr, "tallymoor-history: %s\n", line.c_str());
}

// The names of a comma-separated list, in UTF-8 as the table and the summary show names.
static bool listOf(const Text& text, std::vector<std::string>& names) {
    names.clear();
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(u',', at);
        if (comma == Text::npos) comma = text.size();
        if (comma > at) names.push_back(textToUtf8(text.substr(at, comma - at)));
        at = comma + 1;
    }
    return !names.empty();
}

// The options; false after one line on stderr when they are wrong.
static bool readOptions(const std::vector<Text>& arguments, Options& options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string option = textToUtf8(arguments[i]);
        if (option == "--help") {
            options.help = true;
            continue;
        }
        const bool takesValue = option == "--chat-logs" || option == "--csv" ||
                                option == "--chart" || option == "--out" || option == "--avatar" ||
                                option == "--since" || option == "--stats";
        if (!takesValue) {
            complain("unknown option " + option + " (see --help)");
            return false;
        }
        if (i + 1 == arguments.size()) {
            complain(option + " needs a value (see --help)");
            return false;
        }
        const Text& value = arguments[++i];
        if (option == "--chat-logs") {
            options.folderGiven = true;
            options.folder = value;
        } else if (option == "--csv") {
            options.csv = true;
            options.csvPath = value;
        } else if (option == "--out") {
            options.out = true;
            options.outPath = value;
        } else if (option == "--avatar") {
            options.filter.oneAvatar = true;
            options.filter.avatar = value;
        } else if (option == "--since") {
            if (!readDay(textToUtf8(value), options.filter.sinceDay)) {
                complain("--since takes a date as YYYY-MM-DD, not " + textToUtf8(value));
                return false;
            }
            options.filter.since = true;
        } else if (!listOf(value, option == "--chart" ? options.chart : options.statNames)) {
            complain(option + " takes names separated by commas, not " + textToUtf8(value));
            return false;
        } else {
            options.stats = options.stats || option == "--stats";
        }
    }
    if (!options.chart.empty() && !options.out) {
        complain("--chart needs --out FILE.png");
        return false;
    }
    if (options.out && options.chart.empty()) {
        complain("--out needs --chart A,B,...");
        return false;
    }
    return true;
}

// Writes the file whole: to a new name, renamed over path once every byte is written.
static bool writeWhole(const Text& path, const std::function<void(OutFile&)>& write) {
    OutFile file;
    if (!startOutFile(path, file)) {
        complain("can not write " + textToUtf8(path));
        return false;
    }
    write(file);
    if (!commitOutFile(file)) {
        complain("can not write " + textToUtf8(path));
        return false;
    }
    return true;
}

static bool writeCsv(const History& history, const std::vector<uint32_t>& columns,
                     const Text& path) {
    if (compareText(path, u"-") == 0) {
        useBinaryStandardStreams();  // CRLF as written, not doubled into CR CR LF
        bool ok = true;
        writeTable(history, columns, [&](std::string_view piece) {
            ok = ok && std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        return std::fflush(stdout) == 0 && ok;
    }
    return writeWhole(path, [&](OutFile& file) {
        writeTable(history, columns, [&](std::string_view piece) { writeOut(file, piece); });
    });
}

// The chart's series: per avatar, each statistic's numeric values of its timed outputs.
static bool chartSeries(const History& history, const std::vector<uint32_t>& names,
                        std::vector<ChartSeries>& series) {
    for (uint32_t avatar = 0; avatar < history.avatars.size(); ++avatar)
        for (const uint32_t name : names) {
            ChartSeries line;
            line.name = history.avatars.size() > 1 ? history.avatars[avatar] + " " : "";
            appendAsUtf8(line.name, history.names[name]);
            for (const Output& output : history.outputs) {
                if (output.avatar != avatar || !output.timed) continue;
                for (uint32_t k = 0; k < output.pairCount; ++k) {
                    if (output.names[k] != name) continue;
                    const std::string value(pairValueOf(history, output, k));
                    char* end = nullptr;
                    const double v = std::strtod(value.c_str(), &end);
                    if (!value.empty() && end == value.c_str() + value.size())
                        line.points.push_back({output.seconds, v});
                    break;
                }
            }
            if (!line.points.empty()) series.push_back(line);
        }
    return !series.empty();
}

static bool writeChart(const History& history, const std::vector<uint32_t>& names,
                       const Text& path) {
    std::vector<ChartSeries> series;
    if (!chartSeries(history, names, series)) {
        complain("no output holds a number for the statistics to draw");
        return false;
    }
    const std::vector<uint32_t> pixels = chartPixels(series, loadBoardFont());
    const std::string png = encodePng(pixels.data(), chartWidthPx, chartHeightPx);
    if (png.empty()) {
        complain("can not encode the chart");
        return false;
    }
    return writeWhole(path, [&](OutFile& file) { writeOut(file, png); });
}

static void printText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

#ifdef _WIN32
static constexpr bool doubleClickMode = true;
#else
static constexpr bool doubleClickMode = false;
#endif

// As a Windows player starts it: the table and the chart into Documents\Tallymoor, the folder
// and the summary printed, and the console kept open until Enter.
static int runFromDocuments(const History& history) {
    const Text documents = documentsFolder();
    int status = 0;
    if (documents.empty()) {
        complain("can not find the Documents folder");
        status = historyFailureStatus;
    } else {
        const Text folder = concat(documents, documentsSubfolder);
        if (!makeFolder(folder)) {
            complain("can not make the folder " + textToUtf8(folder));
            status = historyFailureStatus;
        } else {
            if (!writeCsv(history, namesInOrder(history), concat(folder, documentsTable)))
                status = historyFailureStatus;
            std::vector<uint32_t> names;
            for (const char* name : experienceNames)
                if (const auto found = history.nameIds.find(name); found != history.nameIds.end())
                    names.push_back(found->second);
            std::string wrote = "history.csv";
            if (!names.empty()) {
                if (writeChart(history, names, concat(folder, documentsChart)))
                    wrote += " and history.png";
                else
                    status = historyFailureStatus;
            }
            printText("Wrote " + wrote + " to " + textToUtf8(folder) + "\n\n");
        }
    }
    printText(summaryText(history, summarise(history, {})));
    printText("\nPress Enter to close this window.\n");
    for (int c = std::getchar(); c != '\n' && c != EOF;)
        c = std::getchar();
    return status;
}

int runHistory(const std::vector<Text>& arguments) {
    useUtf8Console();
    Options options;
    if (!readOptions(arguments, options)) return historyUsageStatus;
    if (options.help) {
        printText(usageText);
        return 0;
    }
    const Text folder = options.folderGiven ? options.folder : boardFolder();
    for (const Text* path :
         {options.csv ? &options.csvPath : nullptr, options.out ? &options.outPath : nullptr}) {
        if (path == nullptr || compareText(*path, u"-") == 0) continue;
        if (pathInFolder(*path, folder)) {
            complain("will not write into the chat-log folder: " + textToUtf8(*path));
            return historyUsageStatus;
        }
    }
    History history;
    if (folder.empty() || !readHistory(folder, options.filter, history)) {
        complain(folder.empty()
                     ? std::string(
                           "found no chat-log folder of the game (name one with --chat-logs DIR)")
                     : "can not read the chat-log folder " + textToUtf8(folder));
        if (arguments.empty() && doubleClickMode) {
            printText("\nPress Enter to close this window.\n");
            std::getchar();
        }
        return historyFailureStatus;
    }
    if (arguments.empty() && doubleClickMode) return runFromDocuments(history);
    std::vector<uint32_t> columns = namesInOrder(history), chartNames;
    std::string missing;
    if (options.stats && !namesWanted(history, options.statNames, columns, missing)) {
        complain("no output holds the statistic " + missing);
        return historyUsageStatus;
    }
    if (!options.chart.empty() && !namesWanted(history, options.chart, chartNames, missing)) {
        complain("no output holds the statistic " + missing);
        return historyUsageStatus;
    }
    int status = 0;
    const bool csvToOutput = options.csv && compareText(options.csvPath, u"-") == 0;
    if (!csvToOutput)
        printText(summaryText(
            history, summarise(history, options.stats ? columns : std::vector<uint32_t>())));
    if (options.csv && !writeCsv(history, columns, options.csvPath)) status = historyFailureStatus;
    if (!options.chart.empty() && !writeChart(history, chartNames, options.outPath))
        status = historyFailureStatus;
    return status;
}

// reload_bench - times reload on the logs scripts/bench/reload makes, beside a floor reader.
// "--make-log FILE SIZE_MIB SHAPE" writes a chat log of one shape (see shapes below);
// "--time PROFILE RUNS [cold|unkept]" prints the median ms of a reload; "--floor FILE RUNS
// [cold]" the median ms of reading the file from its start in aligned 1 MiB preads and nothing
// else; cold evicts the file from the page cache before each run, unkept expects the log's stats
// line not to be kept (too long for a text); "--evict FILE" only evicts it;
// "--peak-memory PROFILE" prints how far one reload raises the peak resident size beyond the
// line it keeps, and again for a second reload over the same kept line; "--scan FILE RUNS" the
// median ms of handing every stats line of the file to a parse (forEachStatsLine), as a reader
// of every stats line of a log does, then of only counting them, and the number of lines.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chat_log.h"
#include "os.h"
#include "stats_line.h"
#include "support/log_folder.h"
#include "timing.h"

constexpr size_t blockBytes = 1u << 20;

static std::string statsLine(int pairs) {
    std::string line = "[12/20/2026 9:59:59 PM] AdventurerLevel: 80 ";
    for (int pair = 1; pair < pairs; ++pair)
        line += "Stat" + std::to_string(pair) + ": 12.5 ";
    return line + "\r\n";
}

// One repeated line per shape; the logs open with a stats line, so a reload reads them whole.
static std::string shapeLine(const std::string& shape) {
    if (shape == "chat")
        return "[12/20/2026 9:14:07 PM] Arkin: selling iron ore, anyone have a spare lockpick?\r\n";
    if (shape == "experience")
        return "[12/20/2026 9:14:07 PM] You gain 120 Adventurer experience.\r\n";
    if (shape == "mb-lines") return std::string(1000000 - 20, 'x') + " Adventurer wanted\r\n";
    if (shape == "late-bracket")  // the word just after a "] " that is not the line's first
        return "[12/20/2026 9:14:07 PM] Pellin: [guild] Adventurer wanted\r\n";
    if (shape == "unit-one")  // the word at unit 1, but a "] " later in the line
        return "xAdventurer [guild] hello there ] friend of mine\r\n";
    if (shape == "cr-split") return "[12/20/2026 9:14:07 PM] Pellin: Adven\rturer\r\n";
    if (shape == "cr-runs")
        return "[12/20/2026 9:14:07 PM] Pellin: A\r\r\rdven\r\r\rture\r\r\rr wanted\r\r\r\n";
    if (shape == "zeros") return std::string(4096, '\0');
    if (shape == "stats-lines") {  // a day of chat with a stats line every thousandth line
        std::string lines;
        for (int line = 1; line < 1000; ++line)
            lines += shapeLine("chat");
        return lines + statsLine(300);
    }
    return "";
}

// Writes the log of shape at path, of at least mib MiB. "long-line": one line of all but the first
// 1 KiB; "sparse": a hole after the stats line; "stats-end" and "pairs-end": chat with a stats
// line of 300 or 10,000 pairs at the end; "huge-stats": one stats line whose last value fills it;
// "day-log": chat with a stats line of 300 pairs followed by 2 MiB more chat.
static int makeLog(const char* path, long mib, const std::string& shape) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 1;
    const int64_t size = int64_t(mib) << 20;
    const bool dayLog = shape == "day-log";
    const int64_t statsAt = dayLog ? size - (int64_t(2) << 20) : size;  // where the stats line goes
    const bool atEnd = shape == "stats-end" || shape == "pairs-end" || dayLog;
    const bool huge = shape == "huge-stats";
    std::string head = atEnd || huge ? std::string() : statsLine(300);
    if (shape == "long-line") head += "[12/20/2026 9:14:07 PM] Pellin: ";
    if (huge) head = "[12/20/2026 9:59:59 PM] AdventurerLevel: 80 Gold: ";
    std::fwrite(head.data(), 1, head.size(), out);
    if (shape == "sparse") {
        std::fclose(out);
        return truncate(path, off_t(size)) == 0 ? 0 : 1;
    }
    std::string block;
    if (shape == "long-line" || huge) {
        block.assign(blockBytes, 'y');
    } else {
        const std::string line = shapeLine(atEnd ? "chat" : shape);
        if (line.empty()) return std::fclose(out), 2;
        while (block.size() < blockBytes)
            block += line;
    }
    // Whole blocks of whole lines: the log ends with a line end, at most a block past size.
    bool statsWritten = !atEnd;
    for (int64_t done = int64_t(head.size()); done < size; done += int64_t(block.size())) {
        if (dayLog && !statsWritten && done + int64_t(block.size()) > statsAt) {
            const std::string line = statsLine(shape == "pairs-end" ? 10000 : 300);
            std::fwrite(line.data(), 1, line.size(), out);
            statsWritten = true;
        }
        std::fwrite(block.data(), 1, block.size(), out);
    }
    if (!statsWritten) {
        const std::string line = statsLine(shape == "pairs-end" ? 10000 : 300);
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (huge) std::fwrite("\r\n", 1, 2, out);
    return std::fclose(out) == 0 ? 0 : 1;
}

static bool evict(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return ok;
}

static std::string logOf(const std::string& profile) {
    return profile + "/" + logFolderPath + "/chatlog.txt";
}

static int timeReload(const std::string& profile, int runs, bool cold, bool unkept) {
    auto snapshot = std::make_unique<StatSnapshot>();
    const Text folder = utf8ToText(profile);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (cold && !evict(logOf(profile))) return 1;
        const double start = nowMs();
        reload(*snapshot, folder);
        times.push_back(nowMs() - start);
    }
    if (snapshot->keptLine.empty() != unkept) return 1;  // every log holds a stats line
    std::printf("%.3f\n", median(times));
    return 0;
}

// The floor: the file's bytes read in order in aligned 1 MiB blocks into an aligned buffer.
static int timeFloor(const std::string& path, int runs, bool cold) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    const off_t size = lseek(fd, 0, SEEK_END);
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 4096, blockBytes) != 0) return 1;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (cold && !evict(path)) return 1;
        const double start = nowMs();
        for (off_t at = 0; at < size; at += off_t(blockBytes)) {
            const off_t count = std::min(off_t(blockBytes), size - at);
            if (pread(fd, buffer, size_t(count), at) != count) return 1;
        }
        times.push_back(nowMs() - start);
    }
    std::free(buffer);
    close(fd);
    std::printf("%.3f\n", median(times));
    return 0;
}

// The median ms of a forward scan of the file that hands every stats line to a parse, and of one
// that only counts them; and their number.
static int timeScan(const std::string& path, int runs) {
    OsFile file;
    if (!openFile(utf8ToText(path), file)) return 1;
    auto snapshot = std::make_unique<StatSnapshot>();
    std::vector<double> parsed, counted;
    int64_t lines = 0;
    for (int run = 0; run < runs; ++run) {
        double start = nowMs();
        forEachStatsLine(file, [&](const Text& line, int32_t keptStart) {
            snapshot->keptLine = line;
            snapshot->keptStart = keptStart;
            parse(*snapshot);
        });
        parsed.push_back(nowMs() - start);
        lines = 0;
        start = nowMs();
        forEachStatsLine(file, [&](const Text&, int32_t) { ++lines; });
        counted.push_back(nowMs() - start);
    }
    closeFile(file);
    std::printf("%.3f %.3f %lld\n", median(parsed), median(counted), static_cast<long long>(lines));
    return 0;
}

static long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static int peakMemory(const std::string& profile) {
    auto snapshot = std::make_unique<StatSnapshot>();
    const Text folder = utf8ToText(profile);
    const long before = peakKiB();
    reload(*snapshot, folder);
    const long keptKiB = long(snapshot->keptLine.capacity() * sizeof(char16_t) / 1024);
    const long first = peakKiB() - before - keptKiB;
    const long beforeSecond = peakKiB();
    reload(*snapshot, folder);
    std::printf("%ld %ld %ld\n", first, peakKiB() - beforeSecond, keptKiB);
    return snapshot->logName.empty() ? 1 : 0;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool cold = args.size() == 4 && args[3] == "cold";
    if (args.size() == 4 && args[0] == "--make-log")
        return makeLog(args[1].c_str(), std::atol(args[2].c_str()), args[3]);
    if (args.size() >= 3 && args[0] == "--time")
        return timeReload(args[1], std::atoi(args[2].c_str()), cold,
                          args.size() == 4 && args[3] == "unkept");
    if (args.size() >= 3 && args[0] == "--floor")
        return timeFloor(args[1], std::atoi(args[2].c_str()), cold);
    if (args.size() == 2 && args[0] == "--evict") return evict(args[1]) ? 0 : 1;
    if (args.size() == 2 && args[0] == "--peak-memory") return peakMemory(args[1]);
    if (args.size() == 3 && args[0] == "--scan")
        return timeScan(args[1], std::atoi(args[2].c_str()));
    std::fprintf(stderr, "usage: see the comment at the top of reload_bench.cpp\n");
    return 2;
}

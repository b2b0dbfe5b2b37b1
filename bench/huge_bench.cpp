// huge_bench - what one enormous value costs: the frame of a board holding a 100-million-unit
// value beside a normal board's frame (Google Benchmark), and, with "--peak-memory PROFILE BYTES
// first|second", the peak resident size of reload, parse and frame with a stats line holding a
// value of BYTES bytes, beside the line's bytes. "first": the huge line is the first stats line
// ever seen (so `previous` holds it too); "second": it follows an ordinary one. The peak is the
// one of the last rounds, which reload, parse and draw the huge line once more unchanged (and the
// parse and frames of it alone). With "--time PROFILE BYTES RUNS", the median times of a floor
// read of the log, and of the reload and the parse of a huge line after an ordinary one, new and
// then unchanged, and how much the new line's reload and parse grew the resident size. With
// "--resident-after PROFILE BYTES", the resident size three ordinary outputs after one holding a
// value of BYTES bytes (0: a board that never saw one).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_fixture.h"
#include "chat_log.h"
#include "draw.h"
#include "stats_line.h"
#include "support/log_folder.h"
#include "surface.h"

namespace {

constexpr int32_t hugeSlot = 5;
constexpr size_t hugeUnits = 100'000'000;

// Frames as the program draws them: no recorded calls, unlike the replay.
void runFrames(benchmark::State& state, MainLoop& loop) {
    int32_t phase = 1;
    for (auto _ : state) {
        heldFrame(loop, phase);
        phase = -phase;
    }
}

void normalFrame(benchmark::State& state) {
    auto loop = startBoard("");
    if (!loop) return state.SkipWithError(noBoard);
    fill(loop->snapshot);
    runFrames(state, *loop);
}
BENCHMARK(normalFrame)->Unit(benchmark::kMicrosecond);

// Slot 5 holds 100 million digits; arg 0: unchanged (previous the same text), 1: changed from 7.
void hugeValueFrame(benchmark::State& state) {
    auto loop = startBoard("");
    if (!loop) return state.SkipWithError(noBoard);
    StatSnapshot* snapshot = &loop->snapshot;
    fill(*snapshot);
    snapshot->current[hugeSlot].assign(hugeUnits, u'8');
    snapshot->previous[hugeSlot] = state.range(0) == 0 ? snapshot->current[hugeSlot] : u"7";
    runFrames(state, *loop);
}
BENCHMARK(hugeValueFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same huge text drawn alone, past the right edge, at scale 1 and 1.7.
void hugeTextAlone(benchmark::State& state) {
    auto loop = startBoard("");
    if (!loop) return state.SkipWithError(noBoard);
    const Text text(hugeUnits, u'8');
    const float scale = state.range(0) == 10 ? 1.0f : 1.7f;
    for (auto _ : state) {
        setScale(scale, scale);
        drawText(text, 165, 50);
    }
    setScale(1, 1);
}
BENCHMARK(hugeTextAlone)->Arg(10)->Arg(17)->Unit(benchmark::kMicrosecond);

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// From here on the kernel's peak resident size starts again from the present size (Linux).
bool resetPeak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool done = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && done;
}

// Appends a stats line stamped stamp whose slot 5 value is valueBytes digits; its length in bytes.
long appendLine(const std::string& log, const std::string& stamp, long valueBytes) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    std::string head = "[" + stamp + "] AdventurerLevel: 80 ";
    for (int pair = 1; pair < hugeSlot; ++pair)
        head += "Stat" + std::to_string(pair) + ": 12.5 ";
    head += "Huge: ";
    out << head;
    const std::string block(1 << 20, '8');
    for (long left = valueBytes; left > 0; left -= long(block.size()))
        out.write(block.data(), std::min<long>(left, long(block.size())));
    std::string tail = " ";
    for (int pair = hugeSlot + 1; pair < 300; ++pair)
        tail += "Stat" + std::to_string(pair) + ": 12.5 ";
    out << tail << "\r\n";
    return long(head.size()) + valueBytes + long(tail.size());
}

void round(MainLoop& loop, const Text& profile) {
    reload(loop.snapshot, profile);
    parse(loop.snapshot);
    heldFrame(loop, 1);
    heldFrame(loop, -1);
}

int peakMemory(const char* profile, long valueBytes, bool first) {
    const std::string logs = std::string(profile) + "/" + logFolderPath;
    const std::string log = logs + "/SotAChatLog.txt";
    std::remove(log.c_str());
    auto loop = startBoard("");  // a profile with no log: the rounds reload the real one
    if (!loop) return 1;
    StatSnapshot* snapshot = &loop->snapshot;
    const Text folder = utf8ToText(profile);
    if (!first) {
        appendLine(log, "12/20/2026 10:00:00 AM", 4);
        round(*loop, folder);
    }
    const long lineBytes = appendLine(log, "12/20/2026 10:00:03 AM", valueBytes);
    round(*loop, folder);  // the huge line arrives
    const long arrivedKiB = peakKiB();
    const bool reset = resetPeak();
    round(*loop, folder);  // and is read again, unchanged
    const long unchangedKiB = peakKiB();
    reload(*snapshot, folder);  // once more, the parse and frames measured apart from the reload
    resetPeak();
    parse(*snapshot);
    heldFrame(*loop, 1);
    heldFrame(*loop, -1);
    const long parseKiB = peakKiB();
    std::remove(log.c_str());
    std::printf("%ld %ld %ld %ld %d %d\n", lineBytes, arrivedKiB, unchangedKiB, parseKiB,
                reset ? 1 : 0, snapshot->current[hugeSlot].size() == size_t(valueBytes) ? 1 : 0);
    return 0;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

long residentKiB() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The least any reader of the log pays: its bytes read in order, 1 MiB at a time, into one buffer.
double floorReadMs(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::vector<char> block(1 << 20);
    const double start = nowMs();
    while (read(fd, block.data(), block.size()) > 0) {
    }
    const double ms = nowMs() - start;
    close(fd);
    return ms;
}

int timeHugeLine(const char* profile, long valueBytes, int runs) {
    const std::string log = std::string(profile) + "/" + logFolderPath + "/SotAChatLog.txt";
    std::remove(log.c_str());
    const Text folder = utf8ToText(profile);
    appendLine(log, "12/20/2026 10:00:00 AM", 4);
    const auto ordinary = std::make_unique<StatSnapshot>();
    reload(*ordinary, folder);
    parse(*ordinary);
    const long lineBytes = appendLine(log, "12/20/2026 10:00:03 AM", valueBytes);
    floorReadMs(log);  // in the page cache, as a log the game has just written is

    std::unique_ptr<StatSnapshot> snapshot;
    std::vector<double> floor, newReload, newParse, sameReload, sameParse;
    long grownKiB = 0;
    for (int run = 0; run < runs; ++run) {
        floor.push_back(floorReadMs(log));
        // The huge line is new to it. A copy made anew, not assigned: slots keep no room from
        // an earlier round.
        snapshot = std::make_unique<StatSnapshot>(*ordinary);
        const long before = residentKiB();
        resetPeak();
        double start = nowMs();
        reload(*snapshot, folder);
        newReload.push_back(nowMs() - start);
        start = nowMs();
        parse(*snapshot);
        newParse.push_back(nowMs() - start);
        grownKiB = std::max(grownKiB, peakKiB() - before);
        start = nowMs();
        reload(*snapshot, folder);
        sameReload.push_back(nowMs() - start);
        start = nowMs();
        parse(*snapshot);
        sameParse.push_back(nowMs() - start);
    }
    const bool kept = snapshot->current[hugeSlot].size() == size_t(valueBytes);
    std::remove(log.c_str());
    std::printf("%ld %.3f %.3f %.3f %.3f %.3f %ld %d\n", lineBytes, median(floor),
                median(newReload), median(newParse), median(sameReload), median(sameParse),
                grownKiB, kept ? 1 : 0);
    return 0;
}

// The resident size of a board after an ordinary output, an output whose slot 5 value is
// valueBytes digits (none when 0), and then three ordinary outputs, each reloaded, parsed and
// drawn as the board does.
int residentAfter(const char* profile, long valueBytes) {
    const std::string log = std::string(profile) + "/" + logFolderPath + "/SotAChatLog.txt";
    std::remove(log.c_str());
    auto loop = startBoard("");
    if (!loop) return 1;
    const Text folder = utf8ToText(profile);
    appendLine(log, "12/20/2026 10:00:00 AM", 4);
    round(*loop, folder);
    if (valueBytes > 0) {
        appendLine(log, "12/20/2026 10:00:03 AM", valueBytes);
        round(*loop, folder);
    }
    for (int output = 0; output < 3; ++output) {
        appendLine(log, "12/20/2026 10:00:1" + std::to_string(output) + " AM", 4);
        round(*loop, folder);
    }
    std::remove(log.c_str());
    std::printf("%ld\n", residentKiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--peak-memory") == 0)
        return peakMemory(argv[2], std::atol(argv[3]), std::strcmp(argv[4], "first") == 0);
    if (argc == 4 && std::strcmp(argv[1], "--resident-after") == 0)
        return residentAfter(argv[2], std::atol(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "--time") == 0)
        return timeHugeLine(argv[2], std::atol(argv[3]), std::atoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// reload_bench - times reload on the logs scripts/bench-reload makes, and measures its peak memory.
// "--make-log FILE SIZE_MIB stats|plain" writes a chat log; "--peak-memory PROFILE" prints how far
// one reload raises the peak resident size beyond the line it keeps; otherwise Google Benchmark
// runs with the profile folders in TALLYMOOR_BENCH_STATS and TALLYMOOR_BENCH_PLAIN.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chat_log.h"

// A log of ordinary chat lines, CRLF as the game writes them; "stats" ends it with a stats line.
static int makeLog(const char* path, long mib, bool stats) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 1;
    std::string block;
    for (int line = 0; block.size() < (1u << 20); ++line)
        block += "[5/1/2024 8:" + std::to_string(10 + line % 50) + ":03 PM] Player" +
                 std::to_string(line % 97) +
                 ": selling reagents and cloth at the bank, ask for prices\r\n";
    block.resize(1u << 20);
    block.back() = '\n';
    for (long i = 0; i < mib; ++i)
        std::fwrite(block.data(), 1, block.size(), out);
    if (stats) {
        std::string line = "[5/1/2024 8:59:59 PM] AdventurerLevel: 80 ";
        for (int pair = 0; pair < 300; ++pair)
            line += "Stat" + std::to_string(pair) + ": 12.5 ";
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

static long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static int peakMemory(const char* profile) {
    auto snapshot = std::make_unique<StatSnapshot>();
    const long before = peakKiB();
    reload(*snapshot, utf8ToText(profile));
    const long keptKiB = long(snapshot->keptLine.capacity() * sizeof(char16_t) / 1024);
    std::printf("%ld\n", peakKiB() - before - keptKiB);
    return snapshot->logName.empty() ? 1 : 0;
}

static void reloadFolder(benchmark::State& state, const char* variable) {
    const char* profile = std::getenv(variable);
    if (profile == nullptr) {
        state.SkipWithError("profile folder not set");
        return;
    }
    auto snapshot = std::make_unique<StatSnapshot>();
    const Text folder = utf8ToText(profile);
    for (auto _ : state) {
        reload(*snapshot, folder);
        benchmark::DoNotOptimize(snapshot->keptStart);
    }
    if (snapshot->logName.empty()) state.SkipWithError("no log found");
}

static void reloadStatsAtTheEnd(benchmark::State& state) {
    reloadFolder(state, "TALLYMOOR_BENCH_STATS");
}
static void reloadWithoutStats(benchmark::State& state) {
    reloadFolder(state, "TALLYMOOR_BENCH_PLAIN");
}
BENCHMARK(reloadStatsAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(reloadWithoutStats)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--make-log") == 0)
        return makeLog(argv[2], std::atol(argv[3]), std::strcmp(argv[4], "stats") == 0);
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) return peakMemory(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

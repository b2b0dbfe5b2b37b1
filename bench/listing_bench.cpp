// listing_bench - times the listing of a large chat-log folder, for scripts/bench/listing.
// "--make FOLDER COUNT" fills the (new) folder with COUNT empty logs named as the game names
// them, for many characters over many days, in mixed case; "--time FOLDER RUNS" prints the
// median ms of listing it as a reload does (listFolder: read, upper-cased, sorted) and the
// number of names listed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"
#include "timing.h"

static const char* const characterNames[] = {"Pellin",     "arkin",  "Lord British", "mira_Vale",
                                             "Dun Cormac", "ysolde", "Torvald",      "kestrel"};
constexpr int daysPerCharacterSet = 500;

static int makeFolder(const std::string& folder, long count) {
    if (mkdir(folder.c_str(), 0755) != 0) return 1;
    char name[160];
    for (long k = 0; k < count; ++k) {
        // Characters come in numbered sets of eight so that names run on over many days.
        const long set = k / (8 * daysPerCharacterSet);
        const long day = k / 8 % daysPerCharacterSet;
        std::snprintf(name, sizeof name, "%s/SotAChatLog_%s%ld_%04ld-%02ld-%02ld.txt",
                      folder.c_str(), characterNames[k % 8], set, 2020 + day / 336,
                      1 + day / 28 % 12, 1 + day % 28);
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || close(fd) != 0) return 1;
    }
    return 0;
}

static int timeListing(const std::string& folder, int runs) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return 1;
    const Text path = utf8ToText(folder);
    std::vector<Text> names;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = nowMs();
        if (!listFolder(path, names)) return 1;
        times.push_back(nowMs() - start);
    }
    std::printf("%.3f %zu\n", median(times), names.size());
    return 0;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--make")
        return makeFolder(args[1], std::atol(args[2].c_str()));
    if (args.size() == 3 && args[0] == "--time")
        return timeListing(args[1], std::atoi(args[2].c_str()));
    std::fprintf(stderr, "usage: see the comment at the top of listing_bench.cpp\n");
    return 2;
}

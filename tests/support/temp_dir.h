// temp_dir.h - a fresh folder of the test's own under the system's temp folder, removed with all
// it holds when the object goes, whether the test passed or failed. The name ends in a random
// suffix and the folder is only ever created where none stood, so tests and checkouts running
// at the same time never share one. std::filesystem alone: the Windows build uses it under Wine.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

struct TempDir {
    std::filesystem::path path;

    explicit TempDir(const std::string& stem = "tallymoor-test") {
        namespace fs = std::filesystem;
        const fs::path top = fs::temp_directory_path();
        // The clock is mixed in where random_device might repeat itself (some Windows runtimes).
        std::mt19937_64 random(
            std::random_device{}() ^
            static_cast<uint64_t>(
                std::chrono::high_resolution_clock::now().time_since_epoch().count()));
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (;;) {
            std::string name = stem + "-";
            for (int i = 0; i < 12; ++i)
                name += letters[random() % (sizeof letters - 1)];
            // False with no error when the name is taken: then another name. Any other failure
            // throws, and the test fails saying where.
            if (fs::create_directory(top / name)) {
                path = top / name;
                return;
            }
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// replay_file_posix.cpp - the replay tool's file write on Linux: the path as given, in UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "replay_file.h"

bool writeFile(const Text& path, std::string_view bytes) {
    const int fd = open(textToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += size_t(wrote);
    }
    return close(fd) == 0 && done == bytes.size();
}

/*
 * Reads a whole file or standard input into memory, and writes bytes to standard output past the
 * stdio buffer. Failures come back as false with a message, and FinishStandardOutput is also the
 * first step of WriteStandardOutput.
 */
#include "standardstreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Closes a descriptor the function opened (not standard input).
struct OwnedDescriptor {
    int fd;
    bool owned;
    // A failed open leaves -1 here, which must not be closed.
    ~OwnedDescriptor() {
        if (owned && fd >= 0) ::close(fd);
    }
};

}  // namespace

bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes, std::string& error) {
    const bool standardInput = path == kStandardStream;
    OwnedDescriptor in{standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                       !standardInput};
    const std::string name = standardInput ? "standard input" : path;
    if (in.fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
        // Only 0 means the end; a short read, usual on a pipe, just goes round again.
        if (n == 0) return true;
        // Tested before appending, so bytes never grows past limit; an input of exactly limit
        // bytes is accepted.
        if (bytes.size() + std::size_t(n) > limit) {
            error = name + " is far too large";
            return false;
        }
        bytes.append(buffer, std::size_t(n));
    }
}

bool WriteStandardOutput(const std::string& bytes, std::string& error) {
    // write bypasses stdio, so text still in its buffer would otherwise come out after these
    // bytes.
    if (!FinishStandardOutput(error)) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            error = std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool FinishStandardOutput(std::string& error) {
    if (std::fflush(stdout) != 0) {
        error = std::string("cannot write standard output: ") + std::strerror(errno);
        return false;
    }
    // The error flag stays set after a failed write, even when this flush had nothing left to do
    // and succeeded.
    if (!std::ferror(stdout)) return true;
    error = "cannot write standard output: an earlier write failed";
    return false;
}

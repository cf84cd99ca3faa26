/*
 * Takes an exclusive lock on a file without waiting and keeps it as long as the returned object
 * owns the descriptor. When another holds it, the same descriptor identifies the file in
 * /proc/locks to find the holder. Closing the descriptor releases the lock.
 */
#include "device/devicelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "device/proclocks.h"

namespace {

std::string Failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// The process /proc/locks names as holding a flock on the file open as fd.
int HolderOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    std::ifstream locks("/proc/locks");
    return FindFlockHolder(locks, {major(st.st_dev), minor(st.st_dev), std::uint64_t(st.st_ino)});
}

}  // namespace

DeviceLockAttempt CDeviceLock::Take(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {nullptr, 0, Failure("Cannot open", path, errno)};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {std::unique_ptr<CDeviceLock>(new CDeviceLock(fd)), 0, {}};

    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    DeviceLockAttempt attempt;
    if (error == EWOULDBLOCK) {
        // Needs fd still open, so the close comes after it.
        attempt.busyPid = HolderOf(fd);
    } else {
        attempt.error = Failure("Cannot lock", path, error);
    }
    close(fd);
    return attempt;
}

CDeviceLock::~CDeviceLock() { close(m_fd); }

#pragma once

#include <memory>
#include <string>

struct DeviceLockAttempt;

// Marks a device node (or any file) as used by this program alone: an
// exclusive flock on a descriptor of its own, held while the object lives.
// flock locks belong to the open file description, so other descriptors of
// the same file, even in this process, neither share nor release it.
class CDeviceLock {
public:
    // Takes the lock without waiting.
    static DeviceLockAttempt Take(const std::string& path);

    ~CDeviceLock();
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

private:
    explicit CDeviceLock(int fd) : m_fd(fd) {}

    int m_fd;
};

struct DeviceLockAttempt {
    std::unique_ptr<CDeviceLock> lock;
    // When another holds the lock: its process id, or -1 when /proc/locks does not name it.
    int busyPid = 0;
    // Why the file could not be locked, other than being held elsewhere.
    std::string error;
};

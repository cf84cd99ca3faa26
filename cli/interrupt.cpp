#include "interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<bool> g_interrupted{false};
// Each interrupt writes one byte here for WaitForInterrupt (the handler may
// do no more than a write).
int g_wakeRead = -1;
int g_wakeWrite = -1;
// What a byte in the pipe stands for.
constexpr char kInterruptByte = 1;
constexpr char kWakeByte = 0;

void OnInterrupt(int) {
    const int savedErrno = errno;
    g_interrupted = true;
    const char byte = kInterruptByte;
    if (::write(g_wakeWrite, &byte, 1) < 0) {
        // The pipe is full of interrupts no one has waited for yet: one more adds nothing.
    }
    errno = savedErrno;
}

}  // namespace

void CatchInterrupts() {
    if (g_wakeWrite < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeRead = fds[0];
            g_wakeWrite = fds[1];
        }
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return g_interrupted; }

bool WaitForInterrupt(std::chrono::milliseconds timeout) {
    pollfd wake{g_wakeRead, POLLIN, 0};
    if (::poll(&wake, 1, int(timeout.count())) <= 0) return false;
    char byte = 0;
    return ::read(g_wakeRead, &byte, 1) == 1 && byte == kInterruptByte;
}

void WakeInterruptWait() {
    const char byte = kWakeByte;
    if (::write(g_wakeWrite, &byte, 1) < 0) {
        // Full of bytes no one has waited for yet: the waiter wakes anyway.
    }
}

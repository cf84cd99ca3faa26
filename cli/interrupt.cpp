#include "interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<bool> g_interrupted{false};
// Each signal writes one byte here for WaitForSignal (the handler may
// do no more than a write).
int g_wakeRead = -1;
int g_wakeWrite = -1;
// What a byte in the pipe stands for.
constexpr char kInterruptByte = 1;
constexpr char kWakeByte = 0;
constexpr char kReloadByte = 2;

void Tell(char byte) {
    if (::write(g_wakeWrite, &byte, 1) < 0) {
        // The pipe is full of signals no one has waited for yet: one more adds nothing.
    }
}

void OnInterrupt(int) {
    const int savedErrno = errno;
    g_interrupted = true;
    Tell(kInterruptByte);
    errno = savedErrno;
}

void OnReload(int) {
    const int savedErrno = errno;
    Tell(kReloadByte);
    errno = savedErrno;
}

void OpenWakePipe() {
    if (g_wakeWrite >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
}

}  // namespace

void CatchInterrupts() {
    OpenWakePipe();
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

void CatchReloads() {
    OpenWakePipe();
    std::signal(SIGHUP, OnReload);
}

bool Interrupted() { return g_interrupted; }

bool WaitForInterrupt(std::chrono::milliseconds timeout) {
    return WaitForSignal(timeout) == CaughtSignal::Interrupt;
}

void WakeInterruptWait() { Tell(kWakeByte); }

CaughtSignal WaitForSignal(std::chrono::milliseconds timeout) {
    pollfd wake{g_wakeRead, POLLIN, 0};
    if (::poll(&wake, 1, int(timeout.count())) <= 0) return CaughtSignal::None;
    char byte = 0;
    if (::read(g_wakeRead, &byte, 1) != 1) return CaughtSignal::None;
    if (byte == kInterruptByte) return CaughtSignal::Interrupt;
    return byte == kReloadByte ? CaughtSignal::Reload : CaughtSignal::None;
}

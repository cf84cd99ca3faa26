/*
 * Carries Unix signals into Qt's event loop through a pipe: a handler writes one byte, and the
 * notifier on the read end drains the pipe and emits the matching Qt signal. The pipe is global to
 * the file, so only one CTerminationWatch may exist at a time.
 */
#include "terminationwatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The write end of the pipe the handler signals through; the only thing a
// signal handler may safely do is write to it.
int g_signalPipe[2] = {-1, -1};

constexpr char kTerminate = 1;
constexpr char kReload = 2;

void Send(char byte) {
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void OnSignal(int) { Send(kTerminate); }

void OnHangup(int) { Send(kReload); }

}  // namespace

CTerminationWatch::CTerminationWatch(QObject* parent) : QObject(parent) {
    // Non-blocking, so that the read loop below ends once the pipe is empty and a handler cannot
    // hang on a full one.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        bool terminate = false;
        bool reload = false;
        // Waiting bytes are merged: three quick Ctrl+C presses can give one Requested. A reload
        // goes out before a termination.
        for (ssize_t got = 0; (got = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0;) {
            for (ssize_t i = 0; i < got; ++i) (bytes[i] == kReload ? reload : terminate) = true;
        }
        if (reload) Q_EMIT ReloadRequested();
        if (terminate) Q_EMIT Requested();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnHangup;
    sigaction(SIGHUP, &action, nullptr);
}

CTerminationWatch::~CTerminationWatch() {
    // The default actions return before the pipe closes, so no handler writes to a closed
    // descriptor.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

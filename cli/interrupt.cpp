#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> g_interrupted{false};
}

void CatchInterrupts() {
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
}

bool Interrupted() { return g_interrupted; }

/*
 * Queues calls from other threads and runs them on the thread that calls Run, RunFor or
 * RunPending. m_mutex guards both the queue and the quit flag, and m_wake ends a wait when either
 * changes. Quit leaves calls still queued unrun.
 */
#include "commandloop.h"

#include <utility>

void CCommandLoop::Post(std::function<void()> call) {
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    m_wake.notify_one();
}

void CCommandLoop::Run(const std::function<bool()>& until) {
    while (!Quitting() && !(until && until())) {
        if (const std::function<void()> call = Next(std::chrono::steady_clock::time_point::max())) call();
    }
}

void CCommandLoop::RunFor(std::chrono::milliseconds time, const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!Quitting() && !(until && until()) && std::chrono::steady_clock::now() < deadline) {
        if (const std::function<void()> call = Next(deadline)) call();
    }
}

void CCommandLoop::RunPending() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_quit || m_calls.empty()) return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        // Runs with the mutex released, so the call may itself Post or Quit. What it posts is also
        // run before RunPending returns.
        call();
    }
}

std::function<void()> CCommandLoop::Next(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_quit || !m_calls.empty(); };
    // max() stands for no deadline, so it takes the plain wait.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        m_wake.wait(lock, ready);
    } else if (!m_wake.wait_until(lock, deadline, ready)) {
        return {};
    }
    // Quitting wins over queued calls; the empty function makes Run and RunFor test their
    // conditions again.
    if (m_quit) return {};
    std::function<void()> call = std::move(m_calls.front());
    m_calls.pop_front();
    return call;
}

void CCommandLoop::Quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

bool CCommandLoop::Quitting() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

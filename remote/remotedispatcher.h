#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

// Carries a remote command from the control socket's thread to the thread
// that owns the experiment (the window's, the server's main loop) and its
// reply back. A command the owner has not begun within the deadline is
// dropped, never done late, and the reply says the program is busy.
class CRemoteDispatcher {
public:
    // wake: called on the socket's thread when a command waits; the owner
    // answers by calling RunPending on its own thread (the window: a queued call).
    explicit CRemoteDispatcher(std::function<void()> wake);
    ~CRemoteDispatcher();

    // The socket's thread: job's reply, or {"ok": false, "error": "busy ..."}.
    nlohmann::json Call(std::function<nlohmann::json()> job, std::chrono::milliseconds deadline);
    // The owner's thread: runs the commands waiting, if any.
    void RunPending();
    // The owner's loop: waits until a command waits or timeout passes; whether one waits.
    bool WaitPending(std::chrono::milliseconds timeout);

private:
    struct Job;

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_pendingChanged;  // the owner's wait
    std::condition_variable m_jobChanged;      // the callers' waits
    std::deque<std::shared_ptr<Job>> m_pending;
};

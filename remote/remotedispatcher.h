#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

// Carries remote commands from the control socket's thread to the thread
// that owns the experiment (the window's, the server's main loop), and each
// reply back to whoever is to send it. Nobody waits on the owner: a command
// is posted with its answer, which gets the reply when the owner is done. A
// command the owner has not begun by its deadline is dropped, never done
// late, and answered that the program was busy.
class CRemoteDispatcher {
public:
    using Clock = std::chrono::steady_clock;
    // Gets the reply; called on the owner's thread, or on the thread that
    // found the command late.
    using Answer = std::function<void(nlohmann::json)>;

    // wake: called when a command waits; the owner answers by calling
    // RunPending on its own thread (the window: a queued call).
    explicit CRemoteDispatcher(std::function<void()> wake);
    ~CRemoteDispatcher();

    // Any thread: queues work for the owner, which must begin it within
    // allowed of received. A failure of work is answered with its message.
    void Post(std::function<nlohmann::json()> work, Clock::time_point received,
              std::chrono::milliseconds allowed, Answer answer);
    // Answers the commands not begun whose time has passed as busy and drops
    // them; when the next one waiting runs out of time, if any waits.
    std::optional<Clock::time_point> DropLate(Clock::time_point now);
    // Drops every command waiting, unanswered: none is carried out after this.
    void DropAll();
    // The owner's thread: runs the commands waiting, if any, dropping the late ones.
    void RunPending();
    // The owner's loop: waits until a command waits or timeout passes; whether one waits.
    bool WaitPending(std::chrono::milliseconds timeout);

    // The reply to a command dropped because allowed passed before it began.
    static nlohmann::json BusyReply(std::chrono::milliseconds allowed);

private:
    struct Job {
        std::function<nlohmann::json()> work;
        Clock::time_point deadline;
        std::chrono::milliseconds allowed;
        Answer answer;
    };

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_pendingChanged;  // the owner's wait
    std::deque<Job> m_pending;                 // in the order posted
};

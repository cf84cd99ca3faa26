#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A command's one thread for the controller and the experiment: calls
// posted from any thread (the core's news, the control socket's commands)
// run here in order, as a window's event loop runs them.
class CCommandLoop {
public:
    void Post(std::function<void()> call);
    // Runs the calls posted until Quit; with until, only until it holds.
    // What until looks at changes only in a posted call (a connection's
    // result, a download's end), so the loop sleeps until one comes.
    void Run(const std::function<bool()>& until = {});
    // Runs the calls posted for at most `time`, or until Quit or until holds.
    void RunFor(std::chrono::milliseconds time, const std::function<bool()>& until = {});
    // Runs the calls posted so far, without waiting.
    void RunPending();
    void Quit();
    bool Quitting() const;

private:
    // Takes the next call, waiting until `deadline` at most; an empty call
    // when none came or the loop quits.
    std::function<void()> Next(std::chrono::steady_clock::time_point deadline);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    bool m_quit = false;
};

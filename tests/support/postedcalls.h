#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Calls posted for "the window's thread", from any thread, run by the test
// on its own thread when it chooses: the stand-in for the window's queued
// calls.
class PostedCalls {
public:
    std::function<void(std::function<void()>)> Poster() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back(std::move(call));
            }
            m_cv.notify_all();
        };
    }

    // Runs the calls as they come until done() holds after one; false when
    // none came within the timeout first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(m_mutex);
                if (!m_cv.wait_until(lock, deadline, [this] { return !m_calls.empty(); })) return false;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
        return true;
    }

    // Runs what was posted so far; how many calls ran.
    int RunPosted() {
        int ran = 0;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty()) return ran;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
            ++ran;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
};

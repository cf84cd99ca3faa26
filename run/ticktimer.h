#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The thread that calls fire every 20 ms while it is active, on absolute
// deadlines of the monotonic clock so that firings never drift; a deadline
// missed by more than a whole period is skipped, not made up. Inactive, it
// sleeps until it is made active again, and then fires a whole period after
// that moment.
class CTickThread {
public:
    static constexpr auto kPeriod = std::chrono::milliseconds(20);

    explicit CTickThread(std::function<void()> fire, bool active = true);
    ~CTickThread();  // stops and joins
    CTickThread(const CTickThread&) = delete;
    CTickThread& operator=(const CTickThread&) = delete;

    void SetActive(bool active);

private:
    void Loop();

    const std::function<void()> m_fire;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_active;  // under m_mutex
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

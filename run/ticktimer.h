#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// The thread that calls fire every 20 ms for as long as it exists, on
// absolute deadlines of the monotonic clock so that firings never drift; a
// deadline missed by more than a whole period is skipped, not made up.
class CTickThread {
public:
    static constexpr auto kPeriod = std::chrono::milliseconds(20);

    explicit CTickThread(std::function<void()> fire);
    ~CTickThread();  // stops and joins
    CTickThread(const CTickThread&) = delete;
    CTickThread& operator=(const CTickThread&) = delete;

private:
    void Loop();

    const std::function<void()> m_fire;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

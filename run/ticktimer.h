#pragma once

#include <atomic>
#include <thread>

// One firing of the 20 ms run clock. While a run is counting it adds a tick,
// honours a stop request, wakes the workers and, at the end of the run, marks
// it finished and tells the controller (100 ms later; busy is cleared 10 ms
// after that). Without a run it does nothing.
void TickTimerProc();

// The thread that fires TickTimerProc every 20 ms for as long as it exists,
// on absolute deadlines of the monotonic clock so that firings never drift;
// a deadline missed by more than a whole period is skipped, not made up.
class CTickThread {
public:
    static constexpr auto kPeriod = std::chrono::milliseconds(20);

    CTickThread();
    ~CTickThread();  // stops and joins
    CTickThread(const CTickThread&) = delete;
    CTickThread& operator=(const CTickThread&) = delete;

private:
    void Loop();

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/event.h"

// Process-wide run state shared by the tick thread, the run workers, the
// run commands and the drawing. Flags are atomic on their own; the tick
// counter and limit change together under g_csTick.

// Ticks counted in the current run.
extern std::atomic<int> g_TickCount;
// Ticks in the whole experiment: experiment time in ms / 20.
extern std::atomic<int> g_TickLimit;
// Progress count published by the progress worker for redraws.
extern std::atomic<int> g_SynCount;
// Ticks are being counted.
extern std::atomic<bool> g_bRunning;
// The current run has reached its end.
extern std::atomic<bool> g_bFinished;
// The current run was ended by a stop request rather than by reaching its
// limit: what was still due at the end is not sent.
extern std::atomic<bool> g_bStopped;
// The controller is busy with a run or a download: idle polling is suspended.
extern std::atomic<bool> g_bBusy;
// A controller is connected.
extern std::atomic<bool> g_bConnected;
// The valve state last taken from the event table; kept from run to run.
extern std::atomic<std::uint8_t> g_OutputState;
// A request to end the current run at the next tick; one firing consumes it.
extern CEvent g_StopEvent;

extern std::mutex g_csTick;      // g_TickCount with g_TickLimit
extern std::mutex g_csFinished;  // g_bFinished

// The tick count and limit, read together under g_csTick.
struct RunTicks {
    int count;
    int limit;
};
RunTicks ReadRunTicks();

// The transmission arrays: for event k of the compiled table, its valve-state
// byte and its time in ticks. Read by the transmission worker during a run,
// rebuilt and emptied by the document; always under g_csTable.
extern std::mutex g_csTable;
extern std::vector<std::uint8_t> g_EventStates;
extern std::vector<int> g_EventTimes;

// Wakes the run workers. Each worker says from which tick on it next has
// something to do; the tick thread wakes them only when the count reaches the
// earliest of those (or the run ends), so workers sleep through the ticks in
// between instead of polling.
struct TickSignal {
    static constexpr int kWorkers = 3;
    static constexpr int kNever = 0x7FFFFFFF;

    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t sequence = 0;
    int wakeAt[kWorkers] = {kNever, kNever, kNever};  // guarded by mutex
    std::atomic<int> earliest{kNever};

    // Wakes every worker now.
    void Advance() {
        {
            std::lock_guard lock(mutex);
            ++sequence;
        }
        cv.notify_all();
    }
    // Worker `worker` next has work at tick `tick` (kNever: none).
    void WakeAt(int worker, int tick) {
        std::lock_guard lock(mutex);
        wakeAt[worker] = tick;
        int soonest = kNever;
        for (int t : wakeAt) soonest = t < soonest ? t : soonest;
        earliest = soonest;
    }
    // The next tick wakes every worker (their work changed under them).
    void WakeAllAtNextTick() {
        std::lock_guard lock(mutex);
        for (int& t : wakeAt) t = t == kNever ? kNever : 0;
        earliest = 0;
    }
};
extern TickSignal g_TickSignal;

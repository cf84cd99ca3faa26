#include "run/ticktimer.h"

#include <pthread.h>
#include <time.h>

#include <mutex>

#include "device/reports.h"
#include "platform/realtime.h"
#include "run/runstate.h"

void TickTimerProc() {
    if (!g_bRunning) return;
    bool over = false;
    bool stopped = false;
    int count = 0;
    {
        std::lock_guard lock(g_csTick);
        ++g_TickCount;
        if (g_StopEvent.Wait(std::chrono::milliseconds(0))) {
            g_TickCount = int(g_TickLimit);
            stopped = true;
        }
        over = g_TickCount >= g_TickLimit;
        count = g_TickCount;
    }
    if (over) {
        g_bRunning = false;
        std::lock_guard lock(g_csFinished);
        g_bStopped = stopped;
        g_bFinished = true;
    }
    if (over || count >= g_TickSignal.earliest) g_TickSignal.Advance();
    if (!over) return;

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendReport(RunEndReport());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_bBusy = false;
}

CTickThread::CTickThread() : m_thread([this] { Loop(); }) {}

CTickThread::~CTickThread() {
    m_stop = true;
    m_thread.join();
}

void CTickThread::Loop() {
    // The clock is what the run's timing rests on.
    pthread_setname_np(pthread_self(), "vantor4-tick");
    RequestRealTimeScheduling();

    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    constexpr long periodNs = std::chrono::nanoseconds(kPeriod).count();
    auto advance = [](timespec& t) {
        t.tv_nsec += periodNs;
        while (t.tv_nsec >= 1'000'000'000) {
            t.tv_nsec -= 1'000'000'000;
            ++t.tv_sec;
        }
    };
    auto behindNs = [](const timespec& t) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - t.tv_sec) * 1'000'000'000L + (now.tv_nsec - t.tv_nsec);
    };
    advance(next);
    while (!m_stop) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (m_stop) break;
        TickTimerProc();
        advance(next);
        // Deadlines missed by more than a period (the end-of-run waits, a
        // stalled machine) are skipped.
        while (behindNs(next) > periodNs) advance(next);
    }
}

#include "run/ticktimer.h"

#include <pthread.h>
#include <time.h>

#include "platform/realtime.h"

CTickThread::CTickThread(std::function<void()> fire) : m_fire(std::move(fire)), m_thread([this] { Loop(); }) {}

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
        m_fire();
        advance(next);
        // Deadlines missed by more than a period (the end-of-run waits, a
        // stalled machine) are skipped.
        while (behindNs(next) > periodNs) advance(next);
    }
}

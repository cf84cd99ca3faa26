/*
 * Calls the callback from a dedicated thread at absolute deadlines. Loop parks on the condition
 * variable while inactive; otherwise it sleeps to the deadline, fires and moves the deadline on.
 * SetActive and the destructor change their flags under the mutex before notifying, so a parked
 * loop cannot miss the change.
 */
#include "run/ticktimer.h"

#include <pthread.h>
#include <time.h>

#include "platform/realtime.h"

// The thread starts inside the initializer list, so m_thread must stay the last member: Loop uses
// the others at once.
CTickThread::CTickThread(std::function<void()> fire, bool active)
    : m_fire(std::move(fire)), m_active(active), m_thread([this] { Loop(); }) {}

CTickThread::~CTickThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CTickThread::SetActive(bool active) {
    {
        std::lock_guard lock(m_mutex);
        m_active = active;
    }
    m_wake.notify_all();
}

void CTickThread::Loop() {
    // The clock is what the run's timing rests on.
    pthread_setname_np(pthread_self(), "vantor4-tick");
    RequestRealTimeScheduling();

    timespec next{};
    constexpr long periodNs = std::chrono::nanoseconds(kPeriod).count();
    auto advance = [](timespec& t) {
        t.tv_nsec += periodNs;
        // Carries into seconds: 980,000,000 ns plus 20 ms becomes 0 ns and one more second.
        // clock_nanosleep refuses a tv_nsec of a full second.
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
    bool slept = true;  // the first deadline is a period from now
    while (!m_stop) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_active) slept = true;
            m_wake.wait(lock, [this] { return m_stop || m_active; });
        }
        if (m_stop) break;
        if (slept) {
            clock_gettime(CLOCK_MONOTONIC, &next);
            advance(next);
            slept = false;
        }
        // An absolute deadline lets an interrupted sleep simply be repeated, with no remainder to
        // work out.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        // Notifying does not cut the sleep short, so a stop that came during it is caught here,
        // before firing.
        if (m_stop) break;
        m_fire();
        advance(next);
        // Deadlines missed by more than a period (the end-of-run waits, a
        // stalled machine) are skipped.
        while (behindNs(next) > periodNs) advance(next);
    }
}

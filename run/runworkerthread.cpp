/*
 * Runs a worker's steps on a thread of its own, paced by the engine's tick signal. Loop waits
 * under the signal's mutex, steps with it released, then publishes the tick it next needs; a step
 * that returns true skips the wait. The kill flag ends the loop, and the target is told last.
 */
#include "run/runworkerthread.h"

#include <pthread.h>

#include "platform/realtime.h"
#include "platform/trace.h"
#include "run/runengine.h"
#include "run/runtarget.h"

CRunWorkerThread::CRunWorkerThread(CRunEngine& engine, CRunTarget* target) : m_engine(engine), m_target(target) {}

CRunWorkerThread::~CRunWorkerThread() { KillThread(); }

bool CRunWorkerThread::Start() {
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CRunWorkerThread::KillThread() {
    {
        // The flag is set under the mutex the loop waits with, so the wake-up cannot fall between
        // its test of the flag and its sleep.
        std::lock_guard lock(m_engine.Signal().mutex);
        m_kill = true;
    }
    m_engine.Signal().cv.notify_all();
    Join();
}

void CRunWorkerThread::Join() {
    // A thread joining itself would deadlock, so a call from the worker's own thread returns at
    // once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CRunWorkerThread::Kill() {
    m_kill = true;
    Trace("run worker asked to end\n");
}

void CRunWorkerThread::Loop() {
    pthread_setname_np(pthread_self(), "vantor4-send");
    // The valve states are due on the tick, as the tick thread's work is.
    RequestRealTimeScheduling();
    TickSignal& signal = m_engine.Signal();
    std::uint64_t seen = 0;
    bool again = true;  // the first step comes at once
    int wakeAt = 0;
    for (;;) {
        {
            std::unique_lock lock(signal.mutex);
            signal.cv.wait(lock, [&] {
                // A new sequence alone is not enough: with wakeAt 50, a signal at count 49 leaves
                // the worker asleep unless signal.wakeAt is below 50.
                const bool due = signal.sequence != seen && (m_engine.TickCount() >= wakeAt || signal.wakeAt < wakeAt);
                return m_kill || again || due;
            });
            if (m_kill) {
                Trace("run worker ends\n");
                break;
            }
            seen = signal.sequence;
            signal.WakeAtLocked(0);
        }
        again = SingleStep();
        wakeAt = NextWakeTick();
        signal.WakeAt(wakeAt);
    }
    signal.WakeAt(TickSignal::kNever);
    if (m_target) m_target->PostWorkerFinished();
}

#include "run/runworkerthread.h"

#include <pthread.h>

#include "platform/realtime.h"
#include "platform/trace.h"
#include "run/runengine.h"
#include "run/runtarget.h"

CRunWorkerThread::CRunWorkerThread(CRunEngine& engine, CRunTarget* target, int workerId)
    : m_engine(engine), m_target(target), m_workerId(workerId) {}

CRunWorkerThread::~CRunWorkerThread() { KillThread(); }

bool CRunWorkerThread::Start() {
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CRunWorkerThread::Wake(std::atomic<bool>& flag, bool value) {
    {
        std::lock_guard lock(m_engine.m_TickSignal.mutex);
        flag = value;
    }
    m_engine.m_TickSignal.cv[m_workerId].notify_all();
}

void CRunWorkerThread::KillThread() {
    Wake(m_kill, true);
    Join();
}

void CRunWorkerThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CRunWorkerThread::ResetStep() {
    std::lock_guard step(m_stepMutex);  // waits for a step under way
    m_gateOpen = false;
}

void CRunWorkerThread::SetStep() { Wake(m_gateOpen, true); }

void CRunWorkerThread::Kill() {
    m_kill = true;
    Trace("run worker asked to end\n");
}

void CRunWorkerThread::Loop() {
    static const char* const names[] = {"vantor4-stroke", "vantor4-time", "vantor4-send"};
    if (m_workerId >= 0 && m_workerId < 3) pthread_setname_np(pthread_self(), names[m_workerId]);
    if (m_workerId == CRunTarget::kTransmissionWorker) {
        // The valve states are due on the tick, as the tick thread's work is.
        RequestRealTimeScheduling();
    }
    std::uint64_t seen = 0;
    bool again = true;  // the first step comes at once
    int wakeAt = 0;
    for (;;) {
        {
            std::unique_lock lock(m_engine.m_TickSignal.mutex);
            m_engine.m_TickSignal.cv[m_workerId].wait(lock, [&] {
                const bool due = m_engine.m_TickSignal.sequence != seen &&
                                 (m_engine.m_TickCount >= wakeAt || m_engine.m_TickSignal.wakeAt[m_workerId] < wakeAt);
                return m_kill || (m_gateOpen && (again || due));
            });
            if (m_kill) {
                Trace("run worker ends\n");
                break;
            }
            seen = m_engine.m_TickSignal.sequence;
            m_engine.m_TickSignal.WakeAtLocked(m_workerId, 0);
        }
        std::lock_guard step(m_stepMutex);
        if (m_gateOpen) {
            again = SingleStep();
            wakeAt = NextWakeTick();
        }
        m_engine.m_TickSignal.WakeAt(m_workerId, wakeAt);
    }
    m_engine.m_TickSignal.WakeAt(m_workerId, TickSignal::kNever);
    if (m_target) m_target->PostWorkerFinished(m_workerId);
}

#include "run/transmissionworker.h"

#include <algorithm>

#include "device/reports.h"
#include "platform/trace.h"
#include "run/runengine.h"

CTransmissionWorker::CTransmissionWorker(CRunEngine& engine, CRunTarget* target)
    : CRunWorkerThread(engine, target) {}

bool CTransmissionWorker::SingleStep() {
    // A stopped run sends nothing more. A run that reached its limit still
    // sends what fell due at its last tick: the valves close.
    if (const CRunEngine::Ending ending = m_engine.ReadEnding(); ending.finished && ending.stopped) {
        Kill();
        return false;
    }
    // Events fall due by the ticks really counted: a stop's jump of the
    // count to the limit, seen before its finished flag, sends nothing.
    const RunTicks ticks = m_engine.ReadRunTicks();
    const int tick = ticks.counted;
    const int limit = ticks.limit;
    bool due = false;
    const CRunEngine::TableEvent event = m_engine.EventAt(m_nIndex);
    const int n = event.count;
    const std::uint8_t state = event.state;
    // The table may have been rebuilt shorter since the run began.
    if (n > 0 && m_nIndex < n && tick >= 0 && tick >= event.tick && tick <= limit && m_nIndex != m_nLastSent) {
        m_nLastSent = m_nIndex;
        Trace("event %d due\n", m_nIndex);
        due = true;
    }
    if (due) {
        m_engine.SetOutputState(state);
        std::chrono::steady_clock::time_point written;
        if (SendOutputState(m_engine.Link(), state, &written) != 0) {
            // The controller is gone: end the run (unless it has ended
            // already); nothing more is sent, and the worker ends with the
            // run at its next tick, before which the run cannot be cleared.
            m_engine.StopRun(RunEnd::ControllerLost);
            if (ticks.count >= limit) Kill();  // the run has had its last tick
            return false;
        }
        m_engine.RecordState(tick, written, state, StateReason::Event);
        Trace("event %d sent\n", m_nIndex);
        if (m_nIndex + 1 < n) ++m_nIndex;
    }
    if (ticks.count >= limit && !due) Kill();
    return due;
}

int CTransmissionWorker::NextWakeTick() const {
    const int limit = m_engine.ReadRunTicks().limit;
    const CRunEngine::TableEvent event = m_engine.EventAt(m_nIndex);
    if (event.count == 0 || m_nIndex >= event.count || m_nIndex == m_nLastSent) return limit;
    return std::min(event.tick, limit);
}

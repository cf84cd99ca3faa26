#include "run/serialthread.h"

#include <algorithm>

#include "device/reports.h"
#include "platform/trace.h"
#include "run/runstate.h"
#include "run/runtarget.h"

CSerialThread::CSerialThread(CRunTarget* target) : CGdiThread(target, CRunTarget::kTransmissionWorker) {}

bool CSerialThread::SingleStep() {
    {
        // A stopped run sends nothing more. A run that reached its limit
        // still sends what fell due at its last tick: the valves close.
        std::lock_guard lock(g_csFinished);
        if (g_bFinished && g_bStopped) {
            Kill();
            return false;
        }
    }
    const auto [tick, limit] = ReadRunTicks();
    bool due = false;
    int n = 0;
    {
        std::lock_guard lock(g_csTable);
        n = int(g_EventTimes.size());
        // The arrays may have been rebuilt shorter since the run began.
        if (n > 0 && m_nIndex < n && tick >= 0 && tick >= g_EventTimes[m_nIndex] && tick <= limit &&
            m_nIndex != m_nLastSent) {
            g_OutputState = g_EventStates[m_nIndex];
            m_nLastSent = m_nIndex;
            Trace("传送索引=%d\n", m_nIndex);
            due = true;
        }
    }
    if (due) {
        if (SendOutputState(g_OutputState) != 0) {
            g_StopEvent.Set();
            return false;
        }
        Trace("传送开始aa\n");
        if (m_nIndex + 1 < n) ++m_nIndex;
    }
    if (tick >= limit && !due) Kill();
    return due;
}

int CSerialThread::NextWakeTick() const {
    const int limit = ReadRunTicks().limit;
    std::lock_guard lock(g_csTable);
    const int n = int(g_EventTimes.size());
    if (n == 0 || m_nIndex >= n || m_nIndex == m_nLastSent) return limit;
    return std::min(g_EventTimes[m_nIndex], limit);
}

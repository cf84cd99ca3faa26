/*
 * Saves three run globals on construction and writes them back on destruction, so guards that
 * overlap must end in reverse order.
 */
#pragma once

#include "run/runstate.h"

// Sets the shared run values a drawing reads and restores them afterwards.
class RunStateGuard {
public:
    RunStateGuard(int synCount, int tickLimit, bool finished = false)
        : m_synCount(g_SynCount), m_tickLimit(g_TickLimit), m_finished(g_bFinished) {
        // The initializer list has already copied the old values by now.
        g_SynCount = synCount;
        g_TickLimit = tickLimit;
        g_bFinished = finished;
    }
    ~RunStateGuard() {
        g_SynCount = m_synCount;
        g_TickLimit = m_tickLimit;
        g_bFinished = m_finished;
    }
    RunStateGuard(const RunStateGuard&) = delete;
    RunStateGuard& operator=(const RunStateGuard&) = delete;

private:
    int m_synCount;
    int m_tickLimit;
    bool m_finished;
};

/*
 * Writes the run's elapsed time as text, redrawing once at least a second has passed since the
 * tick shown last. It counts the engine's ticks as they are, pre-roll included, and ends itself at
 * the limit.
 */
#include "run/rtimethread.h"

#include <algorithm>

#include "model/timetext.h"
#include "model/unit.h"
#include "run/runengine.h"
#include "run/runtarget.h"

CRTimeThread::CRTimeThread(CRunEngine& engine, CRunTarget* target, CDC* dc, const CRect& textRect,
                           COLORREF color)
    : CGdiThread(engine, target, CRunTarget::kTimeWorker), m_dc(dc), m_rectText(textRect), m_crText(color) {}

bool CRTimeThread::SingleStep() {
    const RunTicks ticks = m_engine.ReadRunTicks();
    const int tick = ticks.count;
    const int limit = ticks.limit;
    if (0 <= tick && tick <= limit && (tick - m_nLastShown) * TICK_MS >= 1'000) {
        const std::string text = FormatTimeHMS(tick * TICK_MS);
        std::lock_guard gdi(m_target->DrawLock());
        m_dc->SetTextColor(m_crText);
        m_dc->TextOut(m_rectText.left, m_rectText.top, text);
        m_nLastShown = tick;
    }
    if (tick >= limit) Kill();
    return false;
}

// Capped at the run's limit, so that the worker also wakes for the last tick, where SingleStep
// ends it.
int CRTimeThread::NextWakeTick() const {
    return std::min(m_nLastShown + 1'000 / TICK_MS, m_engine.ReadRunTicks().limit);
}

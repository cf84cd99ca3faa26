#include "run/clockworker.h"

#include <algorithm>

#include "model/interval.h"
#include "model/timetext.h"
#include "run/runengine.h"
#include "run/runtarget.h"

CClockWorker::CClockWorker(CRunEngine& engine, CRunTarget* target, CDC* dc, const CRect& textRect,
                           COLORREF color)
    : CRunWorkerThread(engine, target, CRunTarget::kTimeWorker), m_dc(dc), m_rectText(textRect), m_crText(color) {}

bool CClockWorker::SingleStep() {
    const RunTicks ticks = m_engine.ReadRunTicks();
    const int tick = ticks.count;
    const int limit = ticks.limit;
    const int second = FloorSeconds(m_engine.ChamberMs(tick));
    if (0 <= tick && tick <= limit && second != m_nLastSecond) {
        const std::string text = FormatSignedTimeHMS(second * 1'000);
        std::lock_guard gdi(m_target->DrawLock());
        // A shorter text than the last ("00:00:00" after "-00:00:01") would
        // leave the end of the longer one beside it.
        if (text.size() < m_nLastLength) m_dc->FillRect(m_rectText, CBrush{RGB(255, 255, 255)});
        m_nLastLength = text.size();
        m_dc->SetTextColor(m_crText);
        m_dc->TextOut(m_rectText.left, m_rectText.top, text);
        m_nLastSecond = second;
    }
    if (tick >= limit) Kill();
    return false;
}

int CClockWorker::NextWakeTick() const {
    // The first tick whose time lies in the second after the one shown.
    const int nextSecondMs = (m_nLastSecond + 1) * 1'000 + m_engine.PreRoll().ms;
    const int tick = (nextSecondMs + TICK_MS - 1) / TICK_MS;
    return std::min(tick, m_engine.ReadRunTicks().limit);
}

#include "run/rtimethread.h"

#include <algorithm>

#include "model/timetext.h"
#include "model/unit.h"
#include "run/runstate.h"
#include "run/runtarget.h"

CRTimeThread::CRTimeThread(CRunTarget* target, CDC* dc, const CRect& textRect, COLORREF color)
    : CGdiThread(target, CRunTarget::kTimeWorker), m_dc(dc), m_rectText(textRect), m_crText(color) {}

bool CRTimeThread::SingleStep() {
    int tick, limit;
    {
        std::lock_guard lock(g_csTick);
        tick = g_TickCount;
        limit = g_TickLimit;
    }
    if (0 <= tick && tick <= limit && (tick - m_nLastShown) * TICK_MS >= 1'000) {
        const std::string text = FormatTimeHMS(tick * TICK_MS);
        std::lock_guard gdi(g_csGdiLock);
        m_dc->SetTextColor(m_crText);
        m_dc->TextOut(m_rectText.left, m_rectText.top, text);
        m_nLastShown = tick;
    }
    if (tick >= limit) Kill();
    return false;
}

int CRTimeThread::NextWakeTick() const {
    std::lock_guard lock(g_csTick);
    return std::min<int>(m_nLastShown + 1'000 / TICK_MS, g_TickLimit);
}

/*
 * Draws a run's progress as not-XOR strokes across the channel lanes. SingleStep turns the
 * engine's count into pixel columns and strokes those passed since m_PrevCount, while NextWakeTick
 * works out the tick at which another column is due. Both subtract the pre-roll, so they work in
 * the experiment's own ticks.
 */
#include "run/progressworker.h"

#include <algorithm>
#include <cstdint>

#include "model/interval.h"
#include "platform/trace.h"
#include "run/runengine.h"
#include "run/runtarget.h"

CProgressWorker::CProgressWorker(CRunEngine& engine, CRunTarget* target, CDC* dc, const CRect& area,
                         COLORREF color, const std::array<CRect, 8>& lanes)
    : CRunWorkerThread(engine, target, CRunTarget::kProgressWorker), m_dc(dc), m_rectArea(area), m_color(color), m_lanes(lanes) {}

bool CProgressWorker::SingleStep() {
    // Progress follows the experiment's own time: none during a pre-roll.
    const RunTicks ticks = m_engine.ReadRunTicks();
    const int preRoll = m_engine.PreRoll().ticks;
    m_CurCount = ticks.count - preRoll;
    const int limit = ticks.limit - preRoll;
    if (limit > 0 && 0 <= m_CurCount && m_CurCount <= limit) {
        // The same 64-bit formula as the bars' progress fill, so long runs cannot overflow.
        const int xFrom = ProgressX(m_rectArea, m_PrevCount, limit);
        const int xTo = ProgressX(m_rectArea, m_CurCount, limit);
        // Less than one new column leaves m_PrevCount alone, so small advances add up until a
        // column is due. Moving it on only after a stroke also keeps the ranges adjoining: a
        // not-XOR line drawn twice would erase itself.
        if (xTo - xFrom >= 1) {
            Trace("progress drawn to tick %d\n", m_PrevCount);
            std::lock_guard gdi(m_target->DrawLock());
            for (const CRect& lane : m_lanes) {
                if (lane.top <= 0) continue;
                m_dc->NotXorVLines(xFrom, xTo, lane.top, lane.bottom, m_color);
            }
            m_PrevCount = m_CurCount;
            m_engine.m_SynCount = m_PrevCount;
        }
    }
    if (ticks.count >= ticks.limit) Kill();
    return false;
}

int CProgressWorker::NextWakeTick() const {
    const int runLimit = m_engine.ReadRunTicks().limit;
    const int preRoll = m_engine.PreRoll().ticks;
    const int limit = runLimit - preRoll;
    const std::int64_t width = m_rectArea.Width();
    if (limit <= 0 || width <= 0) return runLimit;
    // The first count whose column lies past the one drawn last.
    const std::int64_t drawn = ProgressX(m_rectArea, m_PrevCount, limit) - m_rectArea.left;
    // Rounded up to the first count that fills the next column: with limit 1000, width 200 and 3
    // columns drawn, (4 * 1000 + 199) / 200 gives tick 20.
    const std::int64_t next = ((drawn + 1) * limit + width - 1) / width;
    return preRoll + int(std::min<std::int64_t>(std::max<std::int64_t>(next, m_PrevCount + kStrokeTicks), limit));
}

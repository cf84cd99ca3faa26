#include "run/rundisplay.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "model/timetext.h"
#include "run/runengine.h"

void CRunDisplay::Reset() {
    m_strokeCount = 0;
    m_shownSecond = 0;
    m_shownLength = 0;
}

void CRunDisplay::DrawProgress(CDC& dc, const CRect& area, const std::array<CRect, 8>& lanes, COLORREF color) {
    const RunTicks ticks = m_engine.ReadRunTicks();
    const int preRoll = m_engine.PreRoll().ticks;
    const int count = ticks.count - preRoll;
    const int limit = ticks.limit - preRoll;
    if (limit <= 0 || count < 0 || count > limit) return;
    // The same 64-bit formula as the bars' progress fill, so long runs cannot overflow.
    const int xFrom = ProgressX(area, m_strokeCount, limit);
    const int xTo = ProgressX(area, count, limit);
    if (xTo - xFrom < 1) return;
    for (const CRect& lane : lanes) {
        if (lane.top > 0) dc.NotXorVLines(xFrom, xTo, lane.top, lane.bottom, color);
    }
    m_strokeCount = count;
}

void CRunDisplay::DrawClock(CDC& dc, const CRect& textRect, COLORREF color) {
    const RunTicks ticks = m_engine.ReadRunTicks();
    if (ticks.count < 0 || ticks.count > ticks.limit) return;
    const int second = FloorSeconds(m_engine.ChamberMs(ticks.count));
    if (second == m_shownSecond) return;
    const std::string text = FormatSignedTimeHMS(second * 1'000);
    // A shorter text than the last ("00:00:00" after "-00:00:01") would
    // leave the end of the longer one beside it.
    if (text.size() < m_shownLength) dc.FillRect(textRect, CBrush{RGB(255, 255, 255)});
    m_shownLength = text.size();
    dc.SetTextColor(color);
    dc.TextOut(textRect.left, textRect.top, text);
    m_shownSecond = second;
}

RunProgress CRunDisplay::Progress() const { return {m_strokeCount, m_engine.ReadProgress().tickLimit}; }

int CRunDisplay::NextTick(const CRect& area) const {
    const int runLimit = m_engine.ReadRunTicks().limit;
    const RunPreRoll preRoll = m_engine.PreRoll();
    // The first tick whose time lies in the second after the one shown.
    const int nextSecondMs = (m_shownSecond + 1) * 1'000 + preRoll.ms;
    const int clockTick = (nextSecondMs + TICK_MS - 1) / TICK_MS;
    // The first count whose column lies past the one stroked last.
    int strokeTick = runLimit;
    const int limit = runLimit - preRoll.ticks;
    const std::int64_t width = area.Width();
    if (limit > 0 && width > 0) {
        const std::int64_t drawn = ProgressX(area, m_strokeCount, limit) - area.left;
        const std::int64_t next = ((drawn + 1) * limit + width - 1) / width;
        strokeTick = preRoll.ticks +
                     int(std::min<std::int64_t>(std::max<std::int64_t>(next, m_strokeCount + kStrokeTicks), limit));
    }
    return std::min({clockTick, strokeTick, runLimit});
}

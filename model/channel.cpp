/*
 * Lays out one channel's row, draws it, and answers which part of it a point hits. Layout must
 * come first, since drawing, hit tests and interval placement use the rectangles it stores. An
 * interval is drawn in two steps: Place turns its fractions into a rectangle, and DrawInterval
 * colours that by the run's tick count.
 */
#include "model/channel.h"

#include <algorithm>
#include <string>

#include "model/interval.h"
#include "platform/trace.h"
#include "platform/truncate.h"

void CChannel::Layout(const CRect& rcRow, int nIndex) {
    CRect r = rcRow;
    r.OffsetRect(0, rcRow.Height() * nIndex);
    // Pixels per percent of the row. A row from 100 to 200 has its frame from 150 to 180.
    const float sx = float(r.Width() / 100.0);
    const float sy = float(r.Height() / 100.0);

    m_rcBox = {r.left + 5, r.top, r.left + 20, r.top + 15};
    m_rcHeader = {r.left, r.top, r.left + 100, r.top + 30};

    m_rcFrame = {r.left, r.top + TruncateToInt(sy * 50.0f), r.left + TruncateToInt(sx * 100.0f),
                 r.top + TruncateToInt(sy * 80.0f)};
    m_rcBar = {m_rcFrame.left + 1, m_rcFrame.top + 1, m_rcFrame.right, m_rcFrame.bottom - 1};

    // The texts share one line above the bar and never reach into it; the
    // drug's name has the rest of the row, so a long name is not cut short.
    const int textBottom = std::min(r.top + 30, m_rcFrame.top);
    m_rcCaption = {r.left + 30, r.top, r.left + 110, textBottom};
    m_rcLabel = {m_rcCaption.right + 15, r.top, m_rcCaption.right + 70, textBottom};
    // The max keeps the right edge from falling left of the label in a narrow row; the width is
    // then zero.
    m_rcDrug = {m_rcLabel.right, r.top, std::max(m_rcLabel.right, m_rcFrame.right), textBottom};
}

void CChannel::Draw(int nIndex, int nSelected, std::string_view caption, std::string_view drug, CDC* pDC,
                    RunProgress progress, bool bProgress) const {
    DrawBox(nIndex == nSelected, pDC);
    pDC->DrawText(std::string(caption) + " " + std::to_string(nIndex + 1), m_rcCaption);

    const COLORREF previous = pDC->SetTextColor(RGB(64, 128, 255));
    pDC->DrawText("Drug:", m_rcLabel);
    // Restores the colour so that the drug's name and later texts are not drawn in the label's
    // blue.
    pDC->SetTextColor(previous);
    if (!drug.empty()) pDC->DrawText(drug, m_rcDrug);

    DrawBar(pDC, progress, bProgress);
}

void CChannel::DrawBox(bool bSelected, CDC* pDC) const {
    const CBrush& brush = bSelected ? m_brBlack : m_brWhite;
    CRect inside = m_rcBox;
    inside.DeflateRect(1, 1);
    pDC->FillRect(inside, brush);
    pDC->Rectangle(m_rcBox, brush);
}

void CChannel::DrawBar(CDC* pDC, RunProgress progress, bool bProgress) const {
    pDC->FillRect(m_rcFrame, m_brWhite);
    pDC->Rectangle(m_rcFrame, m_brWhite);
    if (bProgress) {
        const int count = progress.count;
        const int x = ProgressX(m_rcBar, count, progress.limit);
        Trace("channel redrawn with the run at tick %d\n", count);
        pDC->FillRect({m_rcBar.left, m_rcBar.top, x, m_rcBar.bottom}, m_brProgress);
    }
}

int CChannel::HitTest(CPoint pt) const {
    CRect header = m_rcHeader;
    header.NormalizeRect();
    // The header wins where both areas overlap, as they do in a row 40 high: the bar starts at 21
    // while the header reaches down to 30.
    if (header.PtInRect(pt)) return kHitHeader;
    CRect bar = m_rcBar;
    bar.NormalizeRect();
    if (bar.PtInRect(pt)) return kHitBar;
    return kHitNone;
}

void CChannel::DrawBand(CPoint ptAnchor, CPoint ptPrev, CPoint ptCur, CDC* pDC) {
    m_rcBand = {std::min(ptAnchor.x, ptCur.x), m_rcBar.top, std::max(ptAnchor.x, ptCur.x),
                m_rcBar.bottom};
    // Wiping must come before filling, because the wiped strip can lie inside the new band. With
    // the anchor at 100 and the pointer going from 150 to 80, 80 to 150 is wiped and then 80 to
    // 100 filled.
    pDC->FillRect({std::min(ptPrev.x, ptCur.x), m_rcBar.top, std::max(ptPrev.x, ptCur.x),
                   m_rcBar.bottom},
                  m_brWhite);
    pDC->FillRect(m_rcBand, m_brBand);
}

IntervalPlace CChannel::Place(const CInterval& unit) const {
    IntervalPlace place;
    place.bar = m_rcBar;
    // One less than the width, so that fraction 1 falls on the last column: a bar from 1 to 1000
    // has a span of 998 and puts 1 at 999.
    const float span = float(m_rcBar.Width() - 1);
    place.rect.left = TruncateToInt(float(m_rcBar.left) + span * unit.m_fStart);
    place.rect.right = TruncateToInt(float(m_rcBar.left) + span * unit.m_fStop);
    place.rect.top = m_rcBar.top;
    place.rect.bottom = m_rcBar.bottom;
    if (place.rect.left < m_rcBar.left) place.rect.left = m_rcBar.left;
    if (place.rect.right > m_rcBar.right) place.rect.right = m_rcBar.right;
    return place;
}

void CChannel::DrawInterval(const CInterval& unit, const IntervalPlace& place, CDC* pDC,
                            RunProgress progress) const {
    const CRect& rect = place.rect;
    const int g = progress.count;
    // Tested first, since an interval starting at tick 0 would otherwise count as running before
    // the run has advanced.
    if (g == 0) {
        pDC->FillRect(rect, m_brPending);
    } else if (unit.m_nStartTick <= g && g < unit.m_nStopTick) {
        // The split is measured on the whole bar, not on the interval, so it meets the edge of the
        // fill that DrawBar makes. For ticks 10 to 20 this branch covers 10 to 19; at 20 the
        // interval is all elapsed.
        const int x = ProgressX(place.bar, g, progress.limit);
        Trace("interval redrawn with the run at tick %d\n", g);
        pDC->FillRect({x, rect.top, rect.right, rect.bottom}, m_brPending);
        pDC->FillRect({rect.left, rect.top, x, rect.bottom}, m_brElapsed);
    } else if (g >= unit.m_nStopTick) {
        pDC->FillRect(rect, m_brElapsed);
    } else {
        pDC->FillRect(rect, m_brPending);
    }
}

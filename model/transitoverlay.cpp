#include "model/transitoverlay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Fills rc, the columns left of x in passed and the rest in pending.
void FillSplit(CDC* pDC, const CRect& rc, int x, COLORREF pending, COLORREF passed) {
    const int split = std::clamp(x, rc.left, rc.right);
    if (split > rc.left) pDC->FillRect({rc.left, rc.top, split, rc.bottom}, {passed});
    if (split < rc.right) pDC->FillRect({split, rc.top, rc.right, rc.bottom}, {pending});
}

// The first column the run's progress has not passed on bar; none passed before a run.
int ProgressColumn(const CRect& bar, RunProgress progress) {
    return progress.count > 0 ? ProgressX(bar, progress.count, progress.limit) : INT_MIN;
}

}  // namespace

COLORREF BlendColor(COLORREF from, COLORREF to, double share) {
    share = std::clamp(share, 0.0, 1.0);
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = double(from >> shift & 0xFF);
        const double b = double(to >> shift & 0xFF);
        out |= COLORREF(std::lround(a + (b - a) * share)) << shift;
    }
    return out;
}

int CTransitOverlay::Columns(const CRect& bar, int ms) const {
    // Kept within a few bars' widths, so a long span cannot overflow.
    const double columns = double(bar.Width() - 1) * double(ms) / double(m_nExpTime);
    return int(std::lround(std::min(columns, 4.0 * double(bar.Width()))));
}

CRect CTransitOverlay::ValveRect(const CInterval& unit, const IntervalPlace& place) const {
    if (m_nExpTime <= 0 || unit.m_nChannel < 0 || unit.m_nChannel >= kTransitChannels) return {};
    const int delay = m_rig.delayMs[std::size_t(unit.m_nChannel)];
    if (delay <= 0) return {};
    // The interval's own columns moved, so the outline is as wide as the interval.
    CRect rc = place.rect;
    rc.OffsetRect(-Columns(place.bar, delay), 0);
    rc.left = std::max(rc.left, place.bar.left);
    if (rc.right <= rc.left || rc.bottom <= rc.top) return {};
    return rc;
}

std::vector<CTransitOverlay::Strip> CTransitOverlay::WashInStrips(const IntervalPlace& place) const {
    const std::optional<int> tau = ExchangeTauMs(m_rig);
    if (!tau || *tau <= 0 || m_nExpTime <= 0) return {};
    const CRect& rc = place.rect;
    const int width = Columns(
        place.bar, int(std::min<std::int64_t>(std::int64_t(kWashInTaus) * *tau, INT_MAX)));
    if (width < 1) return {};
    const int count = std::min(kMaxWashInStrips, width);
    // In the bar's lower half, so that the interval's own colour stays seen
    // above it however long the wash-in.
    const int top = rc.top + rc.Height() / 2;
    std::vector<Strip> strips;
    for (int k = 0; k < count; ++k) {
        const int left = rc.left + int(std::int64_t(width) * k / count);
        if (left >= rc.right) break;  // the interval ends before the chamber is full
        const int right = std::min(rc.right, rc.left + int(std::int64_t(width) * (k + 1) / count));
        // The chamber's share at the strip's middle: 1 - e^(-t/τ).
        const double level = 1.0 - std::exp(-double(kWashInTaus) * (k + 0.5) / count);
        strips.push_back({{left, top, right, rc.bottom}, level});
    }
    return strips;
}

void CTransitOverlay::DrawWashIn(const IntervalPlace& place, const CChannel& row, CDC* pDC,
                                 RunProgress progress) const {
    const int x = ProgressColumn(place.bar, progress);
    for (const Strip& strip : WashInStrips(place)) {
        const COLORREF pending =
            BlendColor(row.m_brWhite.color, row.m_brPending.color, strip.level);
        FillSplit(pDC, strip.rect, x, pending, NotXorColor(pending, row.m_brProgress.color));
    }
}

void CTransitOverlay::DrawValveOutline(const CInterval& unit, const IntervalPlace& place, const CChannel& row,
                                       CDC* pDC, RunProgress progress) const {
    const CRect rc = ValveRect(unit, place);
    if (rc.IsRectEmpty()) return;
    const COLORREF passed = NotXorColor(kValveColor, row.m_brProgress.color);
    const int x = ProgressColumn(place.bar, progress);
    if (x >= rc.right) {
        pDC->FrameRect(rc, passed);
        return;
    }
    pDC->FrameRect(rc, kValveColor);
    if (x <= rc.left) return;
    // The passed part of the frame: its left column and the rows up to x.
    pDC->FillRect({rc.left, rc.top, rc.left + 1, rc.bottom}, {passed});
    pDC->FillRect({rc.left, rc.top, x, rc.top + 1}, {passed});
    pDC->FillRect({rc.left, rc.bottom - 1, x, rc.bottom}, {passed});
}

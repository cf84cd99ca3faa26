/*
 * Works out where intervals lie on the channel rows, paints them there, and turns a dragged band
 * into the fractions of a new interval. Layout fills m_placed and empties m_drawn; BandInterval
 * adds to m_drawn and SetPlace overrides m_placed until the next Layout. Drawing, hit testing and
 * the overlap test all ask PlaceOf, so they agree on every bar's position. The document is only
 * read, and remembered places are checked against an interval's current values before they are
 * used.
 */
#include "model/experimentlayout.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "model/transitoverlay.h"

namespace {

// The same float, bit for bit (a damaged file's NaN included).
bool SameFraction(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

// Compared by bits because NaN never equals itself: with ==, an interval holding one would not
// match its own placement, and SetPlace would have no effect on it.
bool CExperimentLayout::Placed::Fits(const CInterval& unit) const {
    return unit.m_nChannel == channel && SameFraction(unit.m_fStart, fStart) && SameFraction(unit.m_fStop, fStop);
}

void CExperimentLayout::Layout(const CExperimentDocument& doc, const CRect& rcRow) {
    for (int i = 0; i < kChannels; ++i) m_channels[std::size_t(i)].Layout(rcRow, i);
    // Both memories go together: a band kept in m_drawn would still hold columns of the old row
    // geometry.
    m_placed.clear();
    m_drawn.clear();
    for (const auto& unit : doc.Intervals()) {
        const CChannel* row = GetChannel(unit->m_nChannel);
        if (!row) continue;
        m_placed[unit.get()] = {unit->m_nChannel, unit->m_fStart, unit->m_fStop, row->Place(*unit)};
    }
}

CChannel* CExperimentLayout::GetChannel(int nChannel) {
    if (nChannel < 0 || nChannel >= kChannels) return nullptr;
    return &m_channels[std::size_t(nChannel)];
}

const CChannel* CExperimentLayout::GetChannel(int nChannel) const {
    if (nChannel < 0 || nChannel >= kChannels) return nullptr;
    return &m_channels[std::size_t(nChannel)];
}

bool CExperimentLayout::ShowsProgress(int nChannel) const {
    return nChannel >= 0 && nChannel < kChannels && m_progress[std::size_t(nChannel)];
}

// The interval's own entry comes first, then a band with the same values, then a fresh
// calculation. Bands are matched by value alone, since the interval did not exist when its band
// was recorded. Keys of m_placed are only compared, never dereferenced, so entries of deleted
// intervals do no harm; an interval whose channel or fractions changed fails Fits and is placed
// anew.
IntervalPlace CExperimentLayout::PlaceOf(const CInterval& unit) const {
    if (const auto it = m_placed.find(&unit); it != m_placed.end() && it->second.Fits(unit)) return it->second.place;
    for (const Placed& drawn : m_drawn) {
        if (drawn.Fits(unit)) return drawn.place;
    }
    const CChannel* row = GetChannel(unit.m_nChannel);
    return row ? row->Place(unit) : IntervalPlace{};
}

void CExperimentLayout::SetPlace(const CInterval& unit, const CRect& rect) {
    // Only the rectangle is replaced; the bar stays that of the place in force until now.
    m_placed[&unit] = {unit.m_nChannel, unit.m_fStart, unit.m_fStop, {rect, PlaceOf(unit).bar}};
}

const CInterval* CExperimentLayout::IntervalAt(const CExperimentDocument& doc, int nChannel, CPoint pt) const {
    // Where bars overlap, the first in the document's order is returned.
    for (const auto& unit : doc.Intervals()) {
        if (unit->m_nChannel == nChannel && PlaceOf(*unit).rect.PtInRect(pt)) return unit.get();
    }
    return nullptr;
}

void CExperimentLayout::Draw(const CExperimentDocument& doc, CDC* pDC, RunProgress progress) const {
    // -1 equals no row index, so no box is drawn as selected.
    const int selected = m_bSelectionShown ? doc.CurrentChannel() : -1;
    for (int i = 0; i < kChannels; ++i) {
        m_channels[std::size_t(i)].Draw(i, selected, m_strCaption, doc.ChannelDrug(i), pDC, progress, ShowsProgress(i));
    }
    // An interval on no channel row (a damaged file's) has no place to show.
    for (const auto& unit : doc.Intervals()) {
        if (const CChannel* row = GetChannel(unit->m_nChannel)) row->DrawInterval(*unit, PlaceOf(*unit), pDC, progress);
    }
    // Comes after the intervals, which would otherwise paint over it.
    DrawTransit(doc, -1, pDC, progress);
}

void CExperimentLayout::DrawChannel(const CExperimentDocument& doc, int nChannel, CDC* pDC,
                                    RunProgress progress) const {
    const CChannel* row = GetChannel(nChannel);
    if (!row) return;
    row->DrawBar(pDC, progress, ShowsProgress(nChannel));
    for (const auto& unit : doc.Intervals()) {
        if (unit->m_nChannel == nChannel) row->DrawInterval(*unit, PlaceOf(*unit), pDC, progress);
    }
    DrawTransit(doc, nChannel, pDC, progress);
}

void CExperimentLayout::DrawTransit(const CExperimentDocument& doc, int channel, CDC* pDC,
                                    RunProgress progress) const {
    const CTransitOverlay overlay(doc.Transit().rig, doc.ExperimentTime());
    if (!overlay.Shown()) return;
    // Every wash-in before any outline, so that an outline reaching into the
    // interval before it stays on top.
    for (const bool outlines : {false, true}) {
        for (const auto& unit : doc.Intervals()) {
            const CChannel* row = GetChannel(unit->m_nChannel);
            if (!row || (channel >= 0 && unit->m_nChannel != channel)) continue;
            const IntervalPlace place = PlaceOf(*unit);
            if (outlines) {
                overlay.DrawValveOutline(*unit, place, *row, pDC, progress);
            } else {
                overlay.DrawWashIn(place, *row, pDC, progress);
            }
        }
    }
}

bool CExperimentLayout::IsOverlapping(const CExperimentDocument& doc, int nChannel, CDC* pDC) const {
    const CChannel* row = GetChannel(nChannel);
    if (!row) return false;
    const CRect& a = row->m_rcBand;
    // Only columns are compared, both in device pixels. A band over 150 to 200 overlaps a bar over
    // 200 to 240, but not one that begins at 201.
    for (const auto& unit : doc.Intervals()) {
        if (unit->m_nChannel != nChannel) continue;
        const CRect b = pDC->LPtoDP(PlaceOf(*unit).rect);
        // Closed column ranges: touching counts as overlapping.
        if (a.left <= b.right && b.left <= a.right) return true;
    }
    return false;
}

DrawnInterval CExperimentLayout::BandInterval(const CExperimentDocument& doc, int nChannel, CDC* pDC) {
    DrawnInterval drawn;
    drawn.nChannel = nChannel;
    // Tested before the early return, so the overlap is reported even for a bar too narrow to span
    // time.
    drawn.bOverlapping = IsOverlapping(doc, nChannel, pDC);
    const CChannel* row = GetChannel(nChannel);
    // A bar of fewer than two columns spans no time.
    if (!row || row->m_rcBar.Width() < 2) return drawn;
    const CRect band = row->m_rcBand;
    const CRect bar = row->m_rcBar;
    // The last column counts as 1, hence width less one. On a bar with left 100 and width 201 the
    // span is 200, so a band from 150 to 200 gives 0.25 and 0.5.
    const float span = float(bar.Width() - 1);
    drawn.bSpansTime = true;
    drawn.fStart = float(band.left - bar.left) / span;
    drawn.fStop = float(band.right - bar.left) / span;
    // Shown where it was drawn, not where the fractions put it again; bands
    // that made no interval are forgotten at the next.
    std::erase_if(m_drawn, [&doc](const Placed& placed) {
        return std::none_of(doc.Intervals().begin(), doc.Intervals().end(),
                            [&placed](const auto& unit) { return placed.Fits(*unit); });
    });
    // Added after the clearing above, which would drop it at once because no interval has its
    // values yet. An overlapping band is not remembered.
    if (!drawn.bOverlapping) m_drawn.push_back({nChannel, drawn.fStart, drawn.fStop, {band, bar}});
    return drawn;
}

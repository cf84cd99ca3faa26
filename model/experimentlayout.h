#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/channel.h"
#include "model/experimentdocument.h"
#include "model/interval.h"
#include "platform/dc.h"
#include "platform/rect.h"

// An experiment's screen geometry as one view draws it: the eight channel
// rows, where each interval's bar lies in its channel's bar, the band of the
// last drag on each bar, which bars show a run's progress fill, and the word
// each row's caption begins with. The view owns it and lays it out from the
// document, which holds no geometry, when its size changes or the experiment
// is put back whole; the document is only read.
class CExperimentLayout {
public:
    static constexpr int kChannels = CExperimentDocument::kChannels;
    // The time line's word before a row's number.
    static constexpr const char* kTimelineCaption = "Channal";

    // Lays out the channel rows below rcRow, the first row, and places every
    // interval of doc in its channel's bar (CChannel::Place). Where drawn
    // bands put intervals since the last layout is forgotten.
    void Layout(const CExperimentDocument& doc, const CRect& rcRow);
    // Draws all channels, each with its drug, then all intervals over them,
    // the bars filled as far as progress says; with a rig that has delays,
    // each interval's valve outline and wash-in over it (CTransitOverlay).
    void Draw(const CExperimentDocument& doc, CDC* pDC, RunProgress progress = {}) const;
    // Repaints one channel's bar and intervals, as Draw does.
    void DrawChannel(const CExperimentDocument& doc, int nChannel, CDC* pDC, RunProgress progress = {}) const;

    // The channel row nChannel, or nullptr for an index out of range.
    CChannel* GetChannel(int nChannel);
    const CChannel* GetChannel(int nChannel) const;

    // Where unit's bar is drawn: as the last layout placed it or the page
    // set it (SetPlace); an interval added from a band since, at the band's
    // columns; any other placed on its channel's bar as the next layout will
    // place it. Nothing for an interval on no channel row.
    IntervalPlace PlaceOf(const CInterval& unit) const;
    // Draws unit's bar at rect (in its channel's bar) until the next layout.
    void SetPlace(const CInterval& unit, const CRect& rect);
    // The channel's interval whose bar holds pt, or nullptr.
    const CInterval* IntervalAt(const CExperimentDocument& doc, int nChannel, CPoint pt) const;

    // Whether the band last dragged on the channel overlaps or touches one of
    // its intervals' bars, in device pixels of pDC (closed column ranges).
    bool IsOverlapping(const CExperimentDocument& doc, int nChannel, CDC* pDC) const;
    // The interval the band last dragged on the channel marks, for
    // CExperimentDocument::AddDrawnInterval: its edges as fractions of the bar's
    // columns (the first 0, the last 1). An interval added from it is drawn
    // at the band's columns until the next layout.
    DrawnInterval BandInterval(const CExperimentDocument& doc, int nChannel, CDC* pDC);

    // The channels whose bars show the progress fill (channel c at index c);
    // the view says, from its run.
    void SetProgressChannels(const std::array<bool, kChannels>& channels) { m_progress = channels; }
    bool ShowsProgress(int nChannel) const;
    // The word before each row's number in its caption.
    void SetCaption(std::string caption) { m_strCaption = std::move(caption); }
    const std::string& Caption() const { return m_strCaption; }
    // Whether the selected channel's box is filled (a page shows no selection).
    void SetSelectionShown(bool bShown) { m_bSelectionShown = bShown; }

private:
    // A placement remembered for an interval with these values.
    struct Placed {
        int channel = 0;
        float fStart = 0;
        float fStop = 0;
        IntervalPlace place;
        bool Fits(const CInterval& unit) const;
    };
    // The rig's valve outlines and wash-ins over the intervals of one channel,
    // or of all (channel -1).
    void DrawTransit(const CExperimentDocument& doc, int channel, CDC* pDC, RunProgress progress) const;

    std::array<CChannel, kChannels> m_channels;
    // By interval, from the last layout; checked against the interval's
    // values, so that an interval made where a deleted one was is not taken for it.
    std::unordered_map<const CInterval*, Placed> m_placed;
    // Bands turned into intervals since the last layout, oldest first.
    std::vector<Placed> m_drawn;
    std::array<bool, kChannels> m_progress{};
    std::string m_strCaption = kTimelineCaption;
    bool m_bSelectionShown = true;
};

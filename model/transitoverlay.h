#pragma once

#include <vector>

#include "model/channel.h"
#include "model/interval.h"
#include "model/transitrig.h"
#include "platform/dc.h"
#include "platform/rect.h"

// What the time line shows of the rig over an interval, whose times are read
// as the drug's time in the chamber: the span the channel's valve must be
// open, the interval moved earlier by the channel's delay, as a thin outline;
// and, with the chamber's volume and the flow known, the chamber filling after
// the drug arrives, as a fading edge over three exchange times at the
// interval's start.
// During a run the part the progress has passed is drawn in the colours the
// progress strokes' not-XOR pen makes of it, as the intervals' elapsed part
// is, so that a redraw looks as the strokes left the bar.
class CTransitOverlay {
public:
    // The outline's colour: neither an interval's nor the progress colour,
    // before or after the progress pen has passed over it.
    static constexpr COLORREF kValveColor = RGB(200, 0, 200);
    // The wash-in spans this many exchange times (95 % of the drug's
    // concentration), in at most so many strips.
    static constexpr int kWashInTaus = 3;
    static constexpr int kMaxWashInStrips = 12;

    CTransitOverlay(const TransitRig& rig, int expTimeMs) : m_rig(rig), m_nExpTime(expTimeMs) {}

    // The rig has delays and the experiment a time: there is something to draw.
    bool Shown() const { return m_rig.HasDelays() && m_nExpTime > 0; }

    // The columns of the unit's bar, drawn at place, its valve is open: the
    // interval moved left by the channel's delay, cut at the bar's left edge;
    // empty for a channel without delay, or when the valve closes before the
    // bar begins.
    CRect ValveRect(const CInterval& unit, const IntervalPlace& place) const;
    // The strips of the wash-in over an interval's bar drawn at place, left
    // to right; none without a chamber volume.
    struct Strip {
        CRect rect;
        double level;  // the chamber's share of the drug over the strip, 0 to 1
    };
    std::vector<Strip> WashInStrips(const IntervalPlace& place) const;

    // Draw onto the unit's bar, drawn at place on row, whose colours they take.
    void DrawWashIn(const IntervalPlace& place, const CChannel& row, CDC* pDC, RunProgress progress) const;
    void DrawValveOutline(const CInterval& unit, const IntervalPlace& place, const CChannel& row, CDC* pDC,
                          RunProgress progress) const;

private:
    // A span of ms as whole columns of bar, nearest.
    int Columns(const CRect& bar, int ms) const;

    const TransitRig m_rig;
    const int m_nExpTime;
};

// The colour a share of the way from one colour to another, byte by byte.
COLORREF BlendColor(COLORREF from, COLORREF to, double share);

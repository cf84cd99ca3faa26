#pragma once

#include <string_view>

#include "model/interval.h"
#include "platform/dc.h"
#include "platform/rect.h"

// Where an interval's bar is drawn in its channel's row.
struct IntervalPlace {
    CRect rect;  // the interval's bar
    CRect bar;   // the channel's inner time bar the interval was placed in
};

// One channel row of the time line: selection box, caption, "Drug:" label with
// the channel's drug, and time bar, with the intervals' bars in it. Holds
// geometry only; the experiment's data lives in its intervals, and which row
// shows what (caption word, progress fill) is the layout's (CExperimentLayout).
class CChannel {
public:
    // HitTest answers.
    static constexpr int kHitNone = 0;
    static constexpr int kHitHeader = 1;
    static constexpr int kHitBar = 2;

    // Computes every rectangle but the band for channel nIndex, whose row lies
    // nIndex row heights below rcRow, the first channel's row.
    void Layout(const CRect& rcRow, int nIndex);
    // Draws box, caption (the caption word and the row's number), "Drug:"
    // label, the drug's name and the bar, with the progress fill when
    // bProgress.
    void Draw(int nIndex, int nSelected, std::string_view caption, std::string_view drug, CDC* pDC,
              RunProgress progress, bool bProgress) const;
    // Draws the framed bar and, when bProgress (during a run), the progress fill.
    void DrawBar(CDC* pDC, RunProgress progress, bool bProgress) const;
    void DrawBox(bool bSelected, CDC* pDC) const;
    // kHitHeader inside the header, else kHitBar inside the inner bar, else kHitNone.
    int HitTest(CPoint pt) const;
    // One step of a drag on the bar (x coordinates only): wipes what the
    // previous step drew beyond the pointer and fills the new band.
    void DrawBand(CPoint ptAnchor, CPoint ptPrev, CPoint ptCur, CDC* pDC);

    // Places unit's bar in the inner time bar from its fractions: 0 maps to
    // the bar's left, 1 to its last column; kept within the bar.
    IntervalPlace Place(const CInterval& unit) const;
    // Draws an interval's bar at place, split into the part already run and
    // the part still to come by the run's progress.
    void DrawInterval(const CInterval& unit, const IntervalPlace& place, CDC* pDC, RunProgress progress) const;

    CBrush m_brBand{RGB(0, 128, 0)};
    CBrush m_brProgress{RGB(0, 0, 255)};
    CBrush m_brWhite{RGB(255, 255, 255)};
    CBrush m_brBlack{RGB(0, 0, 0)};
    CBrush m_brPending{RGB(0, 128, 0)};   // an interval's part still to run
    CBrush m_brElapsed{RGB(255, 127, 0)};  // an interval's part already run
    CRect m_rcHeader;     // header hit area
    CRect m_rcBox;        // selection box, 15 x 15
    CRect m_rcCaption;
    CRect m_rcLabel;      // "Drug:"
    CRect m_rcDrug;       // the drug's name: from the label to the row's end
    CRect m_rcBar;        // inner time bar: the channel's time axis
    CRect m_rcFrame;      // outer bar with its 1-pixel frame
    CRect m_rcBand;       // band of the last drag; null until the first
};

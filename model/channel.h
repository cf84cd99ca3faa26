#pragma once

#include <string>
#include <string_view>

#include "model/interval.h"
#include "platform/dc.h"
#include "platform/rect.h"

// One channel row of the time line: selection box, caption, "Drug:" label with
// the channel's drug, and time bar. Holds geometry only; the experiment's data
// lives in its intervals.
class CChannel {
public:
    // HitTest answers.
    static constexpr int kHitNone = 0;
    static constexpr int kHitHeader = 1;
    static constexpr int kHitBar = 2;

    // Computes every rectangle but the band for channel nIndex, whose row lies
    // nIndex row heights below rcRow, the first channel's row.
    void Layout(const CRect& rcRow, int nIndex);
    // Draws box, caption, "Drug:" label, the drug's name and the bar.
    void Draw(int nIndex, int nSelected, std::string_view drug, CDC* pDC, RunProgress progress);
    // Draws the framed bar and, during a run, the progress fill.
    void DrawBar(CDC* pDC, RunProgress progress) const;
    void DrawBox(bool bSelected, CDC* pDC) const;
    // kHitHeader inside the header, else kHitBar inside the inner bar, else kHitNone.
    int HitTest(CPoint pt) const;
    // One step of a drag on the bar (x coordinates only): wipes what the
    // previous step drew beyond the pointer and fills the new band.
    void DrawBand(CPoint ptAnchor, CPoint ptPrev, CPoint ptCur, CDC* pDC);

    CBrush m_brBand{RGB(0, 128, 0)};
    CBrush m_brProgress{RGB(0, 0, 255)};
    CBrush m_brWhite{RGB(255, 255, 255)};
    CBrush m_brBlack{RGB(0, 0, 0)};
    CRect m_rcHeader;     // header hit area
    CRect m_rcBox;        // selection box, 15 x 15
    CRect m_rcCaption;
    CRect m_rcLabel;      // "Drug:"
    CRect m_rcDrug;       // the drug's name: from the label to the row's end
    CRect m_rcBar;        // inner time bar: the channel's time axis
    CRect m_rcFrame;      // outer bar with its 1-pixel frame
    CRect m_rcBand;       // band of the last drag; null until the first
    bool m_bProgress = false;  // the progress fill is shown (during a run)
    // The caption's word before the row's number: the time line's own
    // "Channal"; a page drawn from a copy of the rows may word it otherwise.
    std::string m_strCaption = "Channal";
};

#pragma once

#include "platform/rect.h"

// The mapping part of the time line's scroll view: a logical extent mapped
// onto the client area, the scroll steps that follow from it, and the
// viewport origin prepared before every drawing. Logical and device extents
// are always equal (the view sets the logical size to its client size), so
// the mapping is a translation by the viewport origin and nothing is scaled.
class CZoomMapping {
public:
    // Sets the total size and the page and line scroll steps, all in logical
    // units; a step of (0, 0) takes its default (page a tenth of the total,
    // line a tenth of the page). A negative total is refused: false.
    bool SetZoomSizes(CSize total, CSize page = {}, CSize line = {});
    bool HasSizes() const { return m_bSizesSet; }

    CSize TotalLog() const { return m_totalLog; }
    CSize TotalDev() const { return m_totalDev; }
    CSize PageDev() const { return m_pageDev; }
    CSize LineDev() const { return m_lineDev; }

    // Whether a total smaller than the client area is centred in it (the default).
    void SetCenter(bool center) { m_bCenter = center; }

    // Prepares the mapping for drawing into a client area of the given size
    // scrolled to scrollPos (device units). Refused (false, with a trace line,
    // the mapping left as it was) before the sizes are set.
    bool OnPrepareDC(CSize client, CPoint scrollPos = {});
    CPoint ViewportOrg() const { return m_viewportOrg; }

    CPoint LPtoDP(CPoint pt) const;
    CPoint DPtoLP(CPoint pt) const;
    CRect LPtoDP(const CRect& rc) const;
    CRect DPtoLP(const CRect& rc) const;

private:
    void UpdateScrollSteps();

    CSize m_sizeBasePage;
    CSize m_sizeBaseLine;
    bool m_bSizesSet = false;
    bool m_bCenter = true;
    CSize m_totalLog;
    CSize m_totalDev;
    CSize m_pageDev;
    CSize m_lineDev;
    CPoint m_viewportOrg;
};

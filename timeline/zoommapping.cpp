/*
 * Keeps a scrolled or centred drawing and its client area in step by adding or subtracting one
 * stored origin. SetZoomSizes must succeed before OnPrepareDC can compute that origin. The
 * conversions read only the stored origin, so a new size, scroll position or centring choice
 * reaches them at the next OnPrepareDC.
 */
#include "timeline/zoommapping.h"

#include <cstdlib>

#include "platform/trace.h"

bool CZoomMapping::SetZoomSizes(CSize total, CSize page, CSize line) {
    // Checked before any member changes, so a refused call leaves the earlier sizes and steps in
    // force; zero is accepted.
    if (total.cx < 0 || total.cy < 0) {
        Trace("Error: negative total size (%d, %d) for zoom view\n", total.cx, total.cy);
        return false;
    }
    m_bSizesSet = true;
    m_totalLog = total;
    m_totalDev = total;
    m_sizeBasePage = page;
    m_sizeBaseLine = line;
    UpdateScrollSteps();
    return true;
}

void CZoomMapping::UpdateScrollSteps() {
    m_pageDev = {m_sizeBasePage.cx, std::abs(m_sizeBasePage.cy)};
    m_lineDev = {m_sizeBaseLine.cx, std::abs(m_sizeBaseLine.cy)};
    // Defaults in this order, each from the one before (integer division).
    if (m_pageDev.cx == 0) m_pageDev.cx = m_totalDev.cx / 10;
    if (m_pageDev.cy == 0) m_pageDev.cy = m_totalDev.cy / 10;
    // With no steps given, a total width of 800 yields a page of 80 and a line of 8; a page under
    // 10 yields 0.
    if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
    if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
}

bool CZoomMapping::OnPrepareDC(CSize client, CPoint scrollPos) {
    if (!m_bSizesSet) {
        Trace("Error: must call SetZoomSizes() before painting zoom view\n");
        return false;
    }
    m_viewportOrg = {-scrollPos.x, -scrollPos.y};
    // Centring replaces the scroll offset on this axis alone: 800 in a client width of 1000 starts
    // at 100.
    if (m_bCenter && m_totalDev.cx < client.cx) {
        m_viewportOrg.x = (client.cx - m_totalDev.cx) / 2;
    }
    if (m_bCenter && m_totalDev.cy < client.cy) {
        m_viewportOrg.y = (client.cy - m_totalDev.cy) / 2;
    }
    return true;
}

CPoint CZoomMapping::LPtoDP(CPoint pt) const {
    return {pt.x + m_viewportOrg.x, pt.y + m_viewportOrg.y};
}

CPoint CZoomMapping::DPtoLP(CPoint pt) const {
    return {pt.x - m_viewportOrg.x, pt.y - m_viewportOrg.y};
}

CRect CZoomMapping::LPtoDP(const CRect& rc) const {
    CRect out = rc;
    out.OffsetRect(m_viewportOrg.x, m_viewportOrg.y);
    return out;
}

CRect CZoomMapping::DPtoLP(const CRect& rc) const {
    CRect out = rc;
    out.OffsetRect(-m_viewportOrg.x, -m_viewportOrg.y);
    return out;
}

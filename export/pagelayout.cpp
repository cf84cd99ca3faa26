/*
 * Fits the logical page inside a device rectangle.
 */
#include "export/pagelayout.h"

#include <algorithm>

// The smaller ratio keeps the whole page visible: 2376 by 840 gives scale 1 and origin x 594.
CPageLayout::CPageLayout(const QRectF& page)
    : m_scale(std::min(page.width() / kWidth, page.height() / kHeight)),
      m_origin(page.center() - QPointF(kWidth, kHeight) * m_scale / 2) {}

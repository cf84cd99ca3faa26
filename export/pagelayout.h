#pragma once

#include <QPointF>
#include <QRectF>

#include "platform/rect.h"

// Where the experiment page is drawn on a device: the page is laid out once
// in logical units, in A4's proportions, and scaled to fill as much of the
// device's page as it can, centred.
class CPageLayout {
public:
    // The logical page: A4 landscape at 4 units to the millimetre.
    static constexpr int kWidth = 1188;
    static constexpr int kHeight = 840;
    static constexpr int kMargin = 36;
    // The first channel's row begins here; each row is this high, which
    // leaves a line for interval times above and below each bar.
    static constexpr int kRowsTop = 136;
    static constexpr int kRowHeight = 84;

    explicit CPageLayout(const QRectF& page);

    qreal Scale() const { return m_scale; }
    // The device point of the logical page's top-left corner.
    QPointF Origin() const { return m_origin; }
    QPointF ToDevice(QPointF logical) const { return m_origin + logical * m_scale; }
    // The first channel's row, as the document lays its rows out.
    static CRect ChannelRow() {
        return {kMargin, kRowsTop, kWidth - kMargin, kRowsTop + kRowHeight};
    }

private:
    qreal m_scale;
    QPointF m_origin;
};

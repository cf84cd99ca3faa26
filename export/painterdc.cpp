/*
 * Draws in logical page units through a QPainter, under a transform that is in force for this
 * object's lifetime. Text is put into its page form before it is measured or drawn, so measured
 * sizes match what appears. Font and text colour persist between calls, and measuring uses the
 * font set last, so SetFont has to come before measuring text meant for that font. Clips and
 * composition modes are confined to the call that needs them by a save and restore.
 */
#include "export/painterdc.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <utility>

#include "export/dcconversions.h"

CPainterDC::CPainterDC(QPainter& painter, QPointF origin, qreal scale)
    : m_painter(painter), m_origin(origin), m_scale(scale), m_font(DefaultFont()) {
    m_painter.save();
    // A logical point p lands on origin + p * scale, so origin is in device units. This replaces
    // the painter's own transform until the destructor's restore, which must pair with the save
    // above.
    m_painter.setTransform(QTransform::fromTranslate(origin.x(), origin.y()).scale(scale, scale));
    m_painter.setFont(m_font);
}

CPainterDC::~CPainterDC() {
    m_painter.restore();
}

QFont CPainterDC::DefaultFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(kTextPixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void CPainterDC::SetFont(const QFont& font) {
    m_font = font;
    m_painter.setFont(m_font);
}

QString CPainterDC::PageText(std::string_view text) {
    // Control characters cannot stand in an SVG file's text, and mean nothing
    // on paper: each is shown as the replacement character.
    QString page = ToQString(text);
    // Tabs and newlines are control characters too, so they are replaced as well.
    for (QChar& c : page) {
        if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    }
    return page;
}

void CPainterDC::FillRect(const CRect& rc, const CBrush& brush) {
    if (rc.IsRectEmpty()) return;
    m_painter.fillRect(ToQRect(rc), ToQColor(brush.color));
}

void CPainterDC::Rectangle(const CRect& rc, const CBrush& brush) {
    if (rc.IsRectEmpty()) return;
    // The inside, then the frame over it: on a vector page the frame is not
    // eaten into by the inside's smoothed edges when it is shown small.
    CRect inside = rc;
    inside.DeflateRect(1, 1);
    // A rectangle two units high or wide has no inside left after deflating, and is frame alone.
    if (!inside.IsRectEmpty()) m_painter.fillRect(ToQRect(inside), ToQColor(brush.color));
    FrameRect(rc, RGB(0, 0, 0));
}

void CPainterDC::FrameRect(const CRect& rc, COLORREF color) {
    if (rc.IsRectEmpty()) return;
    // Four strips one logical unit wide, as the time line's context draws them.
    const int inner = std::max(rc.top + 1, rc.bottom - 1);
    // For a rectangle one unit high, top 5 and bottom 6, inner is 6: the bottom strip is empty and
    // skipped below, so no strip reaches outside rc.
    const CRect edges[] = {{rc.left, rc.top, rc.right, rc.top + 1},
                           {rc.left, inner, rc.right, rc.bottom},
                           {rc.left, rc.top, rc.left + 1, rc.bottom},
                           {rc.right - 1, rc.top, rc.right, rc.bottom}};
    for (const CRect& edge : edges) {
        if (!edge.IsRectEmpty()) m_painter.fillRect(ToQRect(edge), ToQColor(color));
    }
}

void CPainterDC::DrawText(std::string_view text, const CRect& rc) {
    if (rc.IsRectEmpty()) return;
    const QString page = PageText(text);
    const QRect box = ToQRect(rc);
    m_painter.setPen(ToQColor(m_textColor));
    // Clipped only where the text would pass its rectangle, so that a vector
    // page holds plain text elements wherever it can.
    const bool fits = box.contains(m_painter.boundingRect(box, kDcLineFlags, page));
    if (!fits) {
        // IntersectClip narrows a clip already set on the painter instead of replacing it, and the
        // restore after drawing brings the earlier one back.
        m_painter.save();
        m_painter.setClipRect(box, Qt::IntersectClip);
    }
    m_painter.drawText(box, kDcLineFlags, page);
    if (!fits) m_painter.restore();
}

// The empty rectangle only anchors the text at its top left; TextDontClip lets it run beyond. The
// returned cell is in logical units, with right and bottom exclusive.
CRect CPainterDC::TextOut(int x, int y, std::string_view text) {
    const QString page = PageText(text);
    const int flags = kDcLineFlags | Qt::TextDontClip;
    const QRect at(x, y, 0, 0);
    const QRect cell = m_painter.boundingRect(at, flags, page);
    m_painter.setPen(ToQColor(m_textColor));
    m_painter.drawText(at, flags, page);
    return ToCRect(cell);
}

CSize CPainterDC::TextExtent(std::string_view text) const {
    // The huge box keeps the measurement from being limited by a width or height.
    const QRect box =
        m_painter.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), kDcLineFlags, PageText(text));
    return {box.width(), box.height()};
}

std::string CPainterDC::ElidedText(std::string_view text, int width) const {
    // Text that fits comes back byte for byte; shortened text comes back as UTF-8 of its page
    // form.
    if (TextExtent(text).cx <= width) return std::string(text);
    const QFontMetricsF metrics(m_font, m_painter.device());
    return metrics.elidedText(PageText(text), Qt::ElideMiddle, width).toStdString();
}

COLORREF CPainterDC::SetTextColor(COLORREF color) {
    // Returns the previous colour, so a caller can put it back.
    return std::exchange(m_textColor, color);
}

void CPainterDC::NotXorVLine(int x, int top, int bottom, COLORREF pen) {
    NotXorVLines(x, x + 1, top, bottom, pen);
}

void CPainterDC::NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) {
    if (bottom <= top || xTo <= xFrom) return;
    const QRect block = ToQRect({xFrom, top, xTo, bottom});
    const QPaintEngine* engine = m_painter.paintEngine();
    // Drawing the same block twice with this raster operation restores the pixels beneath. An
    // engine without such operations cannot read what is there, so the block is filled with the
    // colour computed for a white background, whatever was drawn before.
    if (engine && engine->hasFeature(QPaintEngine::RasterOpModes)) {
        m_painter.save();
        m_painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        m_painter.fillRect(block, ToQColor(pen));
        m_painter.restore();
    } else {
        m_painter.fillRect(block, ToQColor(NotXorColor(RGB(255, 255, 255), pen)));
    }
}

CRect CPainterDC::LPtoDP(const CRect& rc) const {
    // Must agree with the constructor's transform. Each edge is rounded by itself, so rectangles
    // sharing a logical edge share the device edge too: with origin 10 and scale 1.5, x = 3 gives
    // 14.5 and rounds to 15.
    const auto x = [this](int v) { return int(std::lround(m_origin.x() + v * m_scale)); };
    const auto y = [this](int v) { return int(std::lround(m_origin.y() + v * m_scale)); };
    return {x(rc.left), y(rc.top), x(rc.right), y(rc.bottom)};
}

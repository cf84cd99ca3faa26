#include "timeline/imagedc.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "export/dcconversions.h"

// 32-bit RGB with the alpha byte fixed at 0xFF: the raster operations then
// work on the three colour bytes exactly as on a screen (a premultiplied or
// alpha format would let them alter alpha and, through it, the colours), and
// every pixel reads back as the colour written.
QImage::Format CImageDC::ImageFormat() { return QImage::Format_RGB32; }

QRect CImageDC::DeviceRect(const CRect& rc, qreal ratio) {
    const auto scaled = [ratio](int v) { return int(std::floor(v * ratio + 0.5)); };
    const int left = scaled(rc.left);
    const int top = scaled(rc.top);
    return QRect(left, top, scaled(rc.right) - left, scaled(rc.bottom) - top);
}

QFont CImageDC::Font() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(kTextPixelSize);
    // Whole pixels in the text colour only, so text reads back exactly.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

CImageDC::CImageDC(QImage& image) : m_image(image), m_font(Font()) {
    if (m_image.format() != ImageFormat()) m_image.convertTo(ImageFormat());
}

CImageDC::CImageDC(QImage& image, const CRect& clip) : CImageDC(image) {
    m_bClipped = true;
    m_clip = clip;
}

QImage CImageDC::Pixels() {
    if (m_image.isNull()) return {};
    return QImage(m_image.bits(), m_image.width(), m_image.height(), m_image.bytesPerLine(), m_image.format());
}

QRect CImageDC::Device(const CRect& rc) const {
    const qreal ratio = m_image.devicePixelRatio();
    const QRect pixels = DeviceRect(rc, ratio);
    return m_bClipped ? pixels & DeviceRect(m_clip, ratio) : pixels;
}

void CImageDC::FillRect(const CRect& rc, const CBrush& brush) {
    const QRect pixels = Device(rc);
    QImage image = Pixels();
    if (pixels.isEmpty() || image.isNull()) return;
    QPainter painter(&image);
    painter.fillRect(pixels, ToQColor(brush.color));
}

void CImageDC::Rectangle(const CRect& rc, const CBrush& brush) {
    QImage image = Pixels();
    if (rc.IsRectEmpty() || image.isNull()) return;
    // The frame is one logical pixel wide, its edges placed as the inside's.
    CRect inside = rc;
    inside.DeflateRect(1, 1);
    QPainter painter(&image);
    painter.fillRect(Device(rc), Qt::black);
    if (!inside.IsRectEmpty()) painter.fillRect(Device(inside), ToQColor(brush.color));
}

void CImageDC::FrameRect(const CRect& rc, COLORREF color) {
    QImage image = Pixels();
    if (rc.IsRectEmpty() || image.isNull()) return;
    // Four strips one logical pixel wide, placed as Rectangle places its frame;
    // the inside is never touched, so the frame can lie over other drawing.
    const int inner = std::max(rc.top + 1, rc.bottom - 1);
    const CRect edges[] = {{rc.left, rc.top, rc.right, rc.top + 1},
                           {rc.left, inner, rc.right, rc.bottom},
                           {rc.left, rc.top, rc.left + 1, rc.bottom},
                           {rc.right - 1, rc.top, rc.right, rc.bottom}};
    QPainter painter(&image);
    for (const CRect& edge : edges) {
        const QRect pixels = Device(edge);
        if (!pixels.isEmpty()) painter.fillRect(pixels, ToQColor(color));
    }
}

void CImageDC::DrawText(std::string_view text, const CRect& rc) {
    if (rc.IsRectEmpty()) return;
    // Without Qt::TextDontClip, the text is clipped to its rectangle.
    DrawTextIn(text, rc, 0);
}

CRect CImageDC::TextOut(int x, int y, std::string_view text) {
    return DrawTextIn(text, {x, y, x, y}, Qt::TextDontClip);
}

CRect CImageDC::DrawTextIn(std::string_view text, const CRect& rc, int clipFlag) {
    const QString qtext = ToQString(text);
    const int flags = kDcLineFlags | clipFlag;
    const bool clipToRc = !(clipFlag & Qt::TextDontClip);
    QImage image = Pixels();
    if (image.isNull()) return {};
    QPainter painter(&image);
    // Clipped in pixels, then drawn in logical units scaled to them.
    if (clipToRc) {
        painter.setClipRect(Device(rc));
    } else if (m_bClipped) {
        painter.setClipRect(DeviceRect(m_clip, m_image.devicePixelRatio()));
    }
    const QTransform toPixels = QTransform::fromScale(m_image.devicePixelRatio(), m_image.devicePixelRatio());
    painter.setTransform(toPixels);
    painter.setFont(m_font);
    // Text is written on an opaque white background, as a fresh device
    // context writes it, so a time written over the one before replaces it.
    QRect cell = painter.boundingRect(ToQRect(rc), flags, qtext);
    if (clipToRc) cell &= ToQRect(rc);
    painter.resetTransform();
    painter.fillRect(Device(ToCRect(cell)), Qt::white);
    painter.setTransform(toPixels);
    painter.setPen(ToQColor(m_textColor));
    painter.drawText(ToQRect(rc), flags, qtext);
    return ToCRect(cell);
}

CSize CImageDC::TextExtent(std::string_view text) const {
    const QRect box = QFontMetrics(m_font).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), kDcLineFlags, ToQString(text));
    return {box.width(), box.height()};
}

COLORREF CImageDC::SetTextColor(COLORREF color) { return std::exchange(m_textColor, color); }

void CImageDC::NotXorVLine(int x, int top, int bottom, COLORREF pen) { NotXorVLines(x, x + 1, top, bottom, pen); }

void CImageDC::NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) {
    if (bottom <= top || xTo <= xFrom) return;
    const QRect pixels = Device({xFrom, top, xTo, bottom});
    QImage image = Pixels();
    if (pixels.isEmpty() || image.isNull()) return;
    // One pass over the block: every pixel is in one column only.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.fillRect(pixels, ToQColor(pen));
}

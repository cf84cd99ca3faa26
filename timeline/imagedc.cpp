#include "timeline/imagedc.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <utility>

#include "platform/utf8.h"

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

// CRect's right and bottom are exclusive, as QRect's width and height count.
QRect ToQRect(const CRect& rc) { return QRect(rc.left, rc.top, rc.Width(), rc.Height()); }

}  // namespace

// 32-bit RGB with the alpha byte fixed at 0xFF: the raster operations then
// work on the three colour bytes exactly as on a screen (a premultiplied or
// alpha format would let them alter alpha and, through it, the colours), and
// every pixel reads back as the colour written.
QImage::Format CImageDC::ImageFormat() { return QImage::Format_RGB32; }

CImageDC::CImageDC(QImage& image) : m_image(image), m_font(QGuiApplication::font()) {
    if (m_image.format() != ImageFormat()) m_image.convertTo(ImageFormat());
    m_font.setPixelSize(kTextPixelSize);
    // Whole pixels in the text colour only, so text reads back exactly.
    m_font.setStyleStrategy(QFont::NoAntialias);
}

void CImageDC::FillRect(const CRect& rc, const CBrush& brush) {
    if (rc.IsRectEmpty()) return;
    QPainter painter(&m_image);
    painter.fillRect(ToQRect(rc), ToQColor(brush.color));
}

void CImageDC::Rectangle(const CRect& rc, const CBrush& brush) {
    if (rc.IsRectEmpty()) return;
    QPainter painter(&m_image);
    painter.fillRect(ToQRect(rc), Qt::black);
    CRect inside = rc;
    inside.DeflateRect(1, 1);
    if (!inside.IsRectEmpty()) painter.fillRect(ToQRect(inside), ToQColor(brush.color));
}

void CImageDC::DrawText(std::string_view text, const CRect& rc) {
    if (rc.IsRectEmpty()) return;
    // Without Qt::TextDontClip, QPainter clips the text to its rectangle.
    DrawTextIn(text, rc, 0);
}

CRect CImageDC::TextOut(int x, int y, std::string_view text) {
    return DrawTextIn(text, {x, y, x, y}, Qt::TextDontClip);
}

CRect CImageDC::DrawTextIn(std::string_view text, const CRect& rc, int clipFlag) {
    // Names written by other programs may not be UTF-8; those are shown as
    // Latin-1, as the command-line tool shows them.
    const std::string display = DisplayText(text);
    const QString qtext = QString::fromUtf8(display.data(), qsizetype(display.size()));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | clipFlag;
    QPainter painter(&m_image);
    painter.setFont(m_font);
    // Text is written on an opaque white background, as a fresh device
    // context writes it, so a time written over the one before replaces it.
    QRect cell = painter.boundingRect(ToQRect(rc), flags, qtext);
    if (!(clipFlag & Qt::TextDontClip)) cell &= ToQRect(rc);
    painter.fillRect(cell, Qt::white);
    painter.setPen(ToQColor(m_textColor));
    painter.drawText(ToQRect(rc), flags, qtext);
    return {cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1};
}

COLORREF CImageDC::SetTextColor(COLORREF color) { return std::exchange(m_textColor, color); }

void CImageDC::NotXorVLine(int x, int top, int bottom, COLORREF pen) { NotXorVLines(x, x + 1, top, bottom, pen); }

void CImageDC::NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) {
    if (bottom <= top || xTo <= xFrom) return;
    // One pass over the block: every pixel is in one column only.
    QPainter painter(&m_image);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.fillRect(QRect(xFrom, top, xTo - xFrom, bottom - top), ToQColor(pen));
}

#pragma once

#include <QFont>
#include <QPointF>
#include <string>
#include <string_view>

#include "export/dcconversions.h"
#include "platform/dc.h"

class QPainter;
class QString;

// A device context over a caller's painter, on any paint device: an image,
// an SVG or PDF generator, a printer. Logical units are scaled by scale and
// placed at origin (the device's coordinates), so a drawing laid out once in
// logical units comes out at the size of the page it is painted on. The
// painter's state is restored when the context goes.
// Text is written without a background, on the page as it is. On a device
// without raster operations (PDF, SVG) a not-XOR line is drawn as it would
// come out over white.
class CPainterDC : public CDC {
public:
    // Text height in logical units, as the time line writes it.
    static constexpr int kTextPixelSize = kDcTextPixelSize;

    CPainterDC(QPainter& painter, QPointF origin, qreal scale);
    ~CPainterDC() override;
    CPainterDC(const CPainterDC&) = delete;
    CPainterDC& operator=(const CPainterDC&) = delete;

    void FillRect(const CRect& rc, const CBrush& brush) override;
    void Rectangle(const CRect& rc, const CBrush& brush) override;
    void FrameRect(const CRect& rc, COLORREF color) override;
    void DrawText(std::string_view text, const CRect& rc) override;
    CRect TextOut(int x, int y, std::string_view text) override;
    COLORREF GetTextColor() const override { return m_textColor; }
    COLORREF SetTextColor(COLORREF color) override;
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override;
    void NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) override;
    CRect LPtoDP(const CRect& rc) const override;

    // The font text is written in; its pixel size is in logical units.
    const QFont& Font() const { return m_font; }
    void SetFont(const QFont& font);
    // The font of the time line's text: kTextPixelSize, unhinted so that
    // text measures the same at every scale.
    static QFont DefaultFont();
    // The logical size of one line of text as DrawText writes it.
    CSize TextExtent(std::string_view text) const;
    // The text cut in its middle with an ellipsis ("/home/…/cells.kdx") so
    // that its line takes at most width logical units; as it is when it fits.
    std::string ElidedText(std::string_view text, int width) const;

private:
    // The text as the page can hold it (no control characters).
    static QString PageText(std::string_view text);

    QPainter& m_painter;
    QPointF m_origin;
    qreal m_scale;
    QFont m_font;
    COLORREF m_textColor = RGB(0, 0, 0);
};

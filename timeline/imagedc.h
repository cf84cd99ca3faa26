#pragma once

#include <QFont>
#include <QImage>

#include "export/dcconversions.h"
#include "platform/dc.h"

// A device context that paints into an off-screen image owned by the caller
// (the time line's view). Each operation opens its own QPainter and closes it
// again, so no painter stays active between calls: the view can copy the image
// to the screen, and another thread's context can draw into it under the
// image's lock. An image of another format than ImageFormat() is converted
// to it once, on construction.
// Coordinates are logical; the image holds devicePixelRatio() of its pixels
// per logical unit, so that text and lines are as sharp as the screen it is
// shown on.
class CImageDC : public CDC {
public:
    static constexpr int kTextPixelSize = kDcTextPixelSize;

    // The format the image is drawn in.
    static QImage::Format ImageFormat();
    // The image pixels a logical rectangle covers at ratio: each edge scaled
    // and rounded on its own, so that rectangles that meet in logical units
    // meet in pixels, and strokes of neighbouring columns never overlap.
    static QRect DeviceRect(const CRect& rc, qreal ratio);

    explicit CImageDC(QImage& image);
    // Draws only inside clip (logical), as a window clips its painting to
    // the part to be repainted.
    CImageDC(QImage& image, const CRect& clip);

    void FillRect(const CRect& rc, const CBrush& brush) override;
    void Rectangle(const CRect& rc, const CBrush& brush) override;
    void FrameRect(const CRect& rc, COLORREF color) override;
    void DrawText(std::string_view text, const CRect& rc) override;
    CRect TextOut(int x, int y, std::string_view text) override;
    COLORREF GetTextColor() const override { return m_textColor; }
    COLORREF SetTextColor(COLORREF color) override;
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override;
    void NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) override;

    // The logical size of one line of text as DrawText writes it.
    CSize TextExtent(std::string_view text) const;
    // The font text is written in.
    static QFont Font();

private:
    // The image's pixels at ratio 1, so a painter addresses them one by one.
    QImage Pixels();
    // rc's pixels, inside the clip.
    QRect Device(const CRect& rc) const;
    // One line left/top-aligned in rc; clipFlag is 0 or Qt::TextDontClip.
    // The cell written: the text's bounding box on its white background.
    CRect DrawTextIn(std::string_view text, const CRect& rc, int clipFlag);

    QImage& m_image;
    QFont m_font;
    COLORREF m_textColor = RGB(0, 0, 0);
    bool m_bClipped = false;
    CRect m_clip;
};

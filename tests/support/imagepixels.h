#pragma once

#include <QImage>
#include <cstdint>

#include "platform/dc.h"
#include "platform/rect.h"

// Pixels read back from an image, in the drawing interface's colours.
inline COLORREF Pixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
}

// The pixels of rc that have the colour.
inline int Count(const QImage& image, const CRect& rc, COLORREF color) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) n += Pixel(image, x, y) == color;
    }
    return n;
}

// The pixels of rc that differ between a and b.
inline int Differing(const QImage& a, const QImage& b, const CRect& rc) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

#pragma once

#include <algorithm>
#include <ostream>

// Integer geometry in logical coordinates (which equal client pixels in the
// time line). A rectangle's right and bottom edges are exclusive: a point is
// inside when left <= x < right and top <= y < bottom.

struct CPoint {
    int x = 0;
    int y = 0;

    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;

    friend bool operator==(const CSize&, const CSize&) = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }

    // Empty: no area (zero or negative width or height).
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Null: all four edges zero.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }

    bool PtInRect(CPoint pt) const {
        return left <= pt.x && pt.x < right && top <= pt.y && pt.y < bottom;
    }

    // Swaps the edges where needed so that left <= right and top <= bottom.
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }

    void DeflateRect(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    void DeflateRect(int dx, int dy) { DeflateRect(dx, dy, dx, dy); }

    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }

    friend bool operator==(const CRect&, const CRect&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const CPoint& p) {
    return os << '(' << p.x << ", " << p.y << ')';
}

inline std::ostream& operator<<(std::ostream& os, const CRect& r) {
    return os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

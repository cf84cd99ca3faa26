#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rect.h"

// Colours as 0x00BBGGRR, built with RGB().
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}

// The colour the not-XOR raster operation makes of a pixel of colour under
// with a pen of colour pen: NOT (under XOR pen), byte by byte.
constexpr COLORREF NotXorColor(COLORREF under, COLORREF pen) { return ~(under ^ pen) & 0x00FFFFFFu; }

// A solid brush: the colour a rectangle is filled with.
struct CBrush {
    COLORREF color = 0;
};

// The drawing surface every model object draws into. Coordinates are logical;
// the GUI's implementation paints an off-screen image, tests record.
class CDC {
public:
    virtual ~CDC() = default;

    // Fills rc (right and bottom exclusive) with the brush's colour.
    virtual void FillRect(const CRect& rc, const CBrush& brush) = 0;
    // Draws rc with a 1-pixel black outline and fills its inside with the brush.
    virtual void Rectangle(const CRect& rc, const CBrush& brush) = 0;
    // Draws rc's 1-pixel outline (its outermost rows and columns) in the
    // colour and leaves its inside as it is.
    virtual void FrameRect(const CRect& rc, COLORREF color) = 0;
    // Writes one line of text into rc, aligned left and top, clipped to rc,
    // in the current text colour. The text is bytes as stored (UTF-8 as a rule).
    virtual void DrawText(std::string_view text, const CRect& rc) = 0;
    // Writes one line of text with its top-left corner at (x, y); returns
    // the cell it covered, or an empty rectangle where that is not known.
    virtual CRect TextOut(int x, int y, std::string_view text) = 0;
    virtual COLORREF GetTextColor() const = 0;
    // Sets the text colour and returns the previous one.
    virtual COLORREF SetTextColor(COLORREF color) = 0;
    // Draws the column x from top to bottom (exclusive) with a pen of the given
    // colour under the not-XOR raster operation: drawing it twice restores it.
    virtual void NotXorVLine(int x, int top, int bottom, COLORREF pen) = 0;
    // The columns xFrom to xTo (exclusive), each as NotXorVLine draws it.
    virtual void NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) {
        for (int x = xFrom; x < xTo; ++x) NotXorVLine(x, top, bottom, pen);
    }

    // Maps a rectangle from logical to device coordinates. The time line maps
    // one to one, which is the default.
    virtual CRect LPtoDP(const CRect& rc) const { return rc; }
};

/*
 * Discards all drawing but keeps the text colour, so code that sets a colour and later restores
 * the returned one works as it does on a real surface.
 */
#pragma once

#include "platform/dc.h"

// A device context that draws nowhere, for runs without a window.
class CNullDC : public CDC {
public:
    void FillRect(const CRect&, const CBrush&) override {}
    void Rectangle(const CRect&, const CBrush&) override {}
    void FrameRect(const CRect&, COLORREF) override {}
    void DrawText(std::string_view, const CRect&) override {}
    // Empty is how CDC reports that the covered cell is not known.
    CRect TextOut(int, int, std::string_view) override { return {}; }
    COLORREF GetTextColor() const override { return m_textColor; }
    COLORREF SetTextColor(COLORREF color) override {
        const COLORREF previous = m_textColor;
        m_textColor = color;
        return previous;
    }
    void NotXorVLine(int, int, int, COLORREF) override {}

private:
    COLORREF m_textColor = RGB(0, 0, 0);
};

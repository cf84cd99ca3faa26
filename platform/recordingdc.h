#pragma once

#include <string>
#include <vector>

#include "platform/dc.h"

// A device context that draws nothing and keeps every operation with its
// arguments, so tests can assert exact rectangles, texts and colours, and a
// headless run has a context to draw into.
class CRecordingDC : public CDC {
public:
    enum class Op { FillRect, Rectangle, DrawText, TextOut, NotXorVLine, FrameRect };

    struct Record {
        Op op;
        CRect rect;         // FillRect, Rectangle, FrameRect, DrawText; the line's x, top, x + 1, bottom
        COLORREF color;     // brush, frame colour, text colour at the time, or pen
        std::string text;   // DrawText, TextOut
        CPoint at;          // TextOut

        friend bool operator==(const Record&, const Record&) = default;
    };

    void FillRect(const CRect& rc, const CBrush& brush) override;
    void Rectangle(const CRect& rc, const CBrush& brush) override;
    void FrameRect(const CRect& rc, COLORREF color) override;
    void DrawText(std::string_view text, const CRect& rc) override;
    CRect TextOut(int x, int y, std::string_view text) override;
    COLORREF GetTextColor() const override { return m_textColor; }
    COLORREF SetTextColor(COLORREF color) override;
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override;

    const std::vector<Record>& Records() const { return m_records; }
    // The records of one kind, in order.
    std::vector<Record> Records(Op op) const;
    void Clear() { m_records.clear(); }

private:
    std::vector<Record> m_records;
    COLORREF m_textColor = RGB(0, 0, 0);
};

std::ostream& operator<<(std::ostream& os, const CRecordingDC::Record& r);

/*
 * Appends one record per drawing call, in call order, to be read back whole or filtered by kind.
 * The text colour is state, not a record: SetTextColor only stores it, and each later text call
 * copies it. Text is copied too, because the caller's view may not outlive the call.
 */
#include "platform/recordingdc.h"

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <utility>

void CRecordingDC::FillRect(const CRect& rc, const CBrush& brush) {
    m_records.push_back({Op::FillRect, rc, brush.color, {}, {}});
}

void CRecordingDC::Rectangle(const CRect& rc, const CBrush& brush) {
    m_records.push_back({Op::Rectangle, rc, brush.color, {}, {}});
}

void CRecordingDC::FrameRect(const CRect& rc, COLORREF color) {
    m_records.push_back({Op::FrameRect, rc, color, {}, {}});
}

void CRecordingDC::DrawText(std::string_view text, const CRect& rc) {
    m_records.push_back({Op::DrawText, rc, m_textColor, std::string(text), {}});
}

CRect CRecordingDC::TextOut(int x, int y, std::string_view text) {
    m_records.push_back({Op::TextOut, {}, m_textColor, std::string(text), {x, y}});
    return {};
}

COLORREF CRecordingDC::SetTextColor(COLORREF color) {
    return std::exchange(m_textColor, color);
}

void CRecordingDC::NotXorVLine(int x, int top, int bottom, COLORREF pen) {
    // Column 5 from 0 to 20 becomes (5, 0, 6, 20). The inherited NotXorVLines ends up here once
    // per column.
    m_records.push_back({Op::NotXorVLine, {x, top, x + 1, bottom}, pen, {}, {}});
}

std::vector<CRecordingDC::Record> CRecordingDC::Records(Op op) const {
    std::vector<Record> out;
    std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(out),
                 [op](const Record& r) { return r.op == op; });
    return out;
}

std::ostream& operator<<(std::ostream& os, const CRecordingDC::Record& r) {
    // Indexed by the value of Op, so the order must match the enum.
    static const char* const names[] = {"FillRect", "Rectangle", "DrawText", "TextOut",
                                        "NotXorVLine", "FrameRect"};
    // Red is the low byte, so RGB(255, 0, 0) prints as 0x0000ff. Going back to decimal keeps the
    // point below readable.
    os << names[static_cast<int>(r.op)] << ' ' << r.rect << " colour 0x" << std::hex
       << std::setw(6) << std::setfill('0') << r.color << std::dec;
    if (!r.text.empty()) os << " \"" << r.text << '"';
    if (r.op == CRecordingDC::Op::TextOut) os << " at " << r.at;
    return os;
}

/*
 * Conversions between the drawing interface's types and Qt's.
 */
#include "export/dcconversions.h"

#include <string>

#include "platform/utf8.h"

QColor ToQColor(COLORREF color) {
    // COLORREF keeps red in its lowest byte, so 0x0000FF becomes QColor(255, 0, 0).
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

QRect ToQRect(const CRect& rc) {
    return QRect(rc.left, rc.top, rc.Width(), rc.Height());
}

CRect ToCRect(const QRect& rc) {
    // QRect::right() is left + width - 1: left 10 and width 5 give 14, hence the added 1.
    return {rc.left(), rc.top(), rc.right() + 1, rc.bottom() + 1};
}

QString ToQString(std::string_view text) {
    const std::string display = DisplayText(text);
    return QString::fromUtf8(display.data(), qsizetype(display.size()));
}

#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <string_view>

#include "platform/dc.h"
#include "platform/rect.h"

// What the Qt device contexts share: the drawing interface's colours,
// rectangles and texts as Qt takes them.

QColor ToQColor(COLORREF color);

// CRect's right and bottom are exclusive, as QRect's width and height count.
QRect ToQRect(const CRect& rc);
CRect ToCRect(const QRect& rc);

// Text as stored (UTF-8 as a rule); names written by other programs that are
// not UTF-8 are shown as Latin-1, as the command-line tool shows them.
QString ToQString(std::string_view text);

// Text height in logical pixels, fixed so that drawings come out the same on
// every machine whatever the screen's density: the time line's and the page's.
constexpr int kDcTextPixelSize = 13;

// How DrawText writes: one line, aligned left and top.
constexpr int kDcLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

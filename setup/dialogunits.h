#pragma once

#include <QFontMetrics>
#include <QRect>

// Converts a dialog layout given in dialog units to pixels: a quarter of the
// average character width across, an eighth of the character height down.
class CDialogUnits {
public:
    CDialogUnits(double x, double y) : m_x(x), m_y(y) {}
    explicit CDialogUnits(const QFontMetrics& metrics)
        : m_x(metrics.averageCharWidth() / 4.0), m_y(metrics.height() / 8.0) {}

    QRect operator()(int left, int top, int width, int height) const {
        return QRect(int(left * m_x), int(top * m_y), int(width * m_x), int(height * m_y));
    }

private:
    double m_x;
    double m_y;
};

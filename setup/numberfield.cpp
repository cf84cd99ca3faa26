#include "setup/numberfield.h"

#include <QCursor>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <algorithm>

CNumberField::CNumberField(QWidget* parent) : QLineEdit(parent) {
    // The last mouse position is followed with or without a button.
    setMouseTracking(true);
}

void CNumberField::SetRange(int max, int min) {
    m_nMax = max;
    m_nMin = min;
}

void CNumberField::SetFieldReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    if (!IsStepping()) setReadOnly(readOnly);
}

void CNumberField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    TakeFocus();
    m_rcClip = QRect(mapToGlobal(QPoint(0, 0)), size());
    // A read-only line edit draws no caret: the caret stays hidden while stepping.
    setReadOnly(true);
    setCursor(Qt::SizeVerCursor);
    if (m_nTimerID == 0) m_nTimerID = startTimer(kStepIntervalMs);
}

void CNumberField::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    const bool leftAlone = event->buttons() == Qt::LeftButton &&
                           !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    if (leftAlone) {
        setCursor(Qt::SizeVerCursor);
        if (global.y() > m_nLastY) {
            m_nStep = -1;  // the mouse went down
        } else if (global.y() < m_nLastY) {
            m_nStep = +1;
        }
    }
    m_nLastY = global.y();
    if (IsStepping() && !m_rcClip.contains(global)) {
        QCursor::setPos(std::clamp(global.x(), m_rcClip.left(), m_rcClip.right()),
                        std::clamp(global.y(), m_rcClip.top(), m_rcClip.bottom()));
    }
}

void CNumberField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    StopStepping();
}

void CNumberField::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) TakeFocus();
}

void CNumberField::TakeFocus() {
    // The field is no tab stop, so a click does not focus it by itself.
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void CNumberField::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_nTimerID) {
        QLineEdit::timerEvent(event);
        return;
    }
    const QString stepped = QString::fromStdString(Bounds().SteppedText(text().toStdString(), m_nStep));
    if (stepped != text()) setText(stepped);
}

void CNumberField::StopStepping() {
    m_rcClip = QRect();
    m_nStep = 0;
    if (m_nTimerID != 0) {
        killTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    setReadOnly(m_bReadOnly);
    setCursor(m_bReadOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void CNumberField::focusOutEvent(QFocusEvent* event) {
    // A popup of the field's own (its context menu) does not take the focus away.
    if (event->reason() == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    QLineEdit::focusOutEvent(event);
    const QString clamped = QString::fromStdString(Bounds().ClampedText(text().toStdString()));
    if (clamped != text()) setText(clamped);
    FocusLost();
}

#pragma once

#include <QLineEdit>
#include <QRect>

#include "model/timefield.h"

// A number field that clamps its text into a range when it loses the focus
// and steps its number while the left button is held in it: moving the mouse
// up makes it count up every 200 ms, moving it down makes it count down. A
// click (single or double) gives it the focus with its whole text selected,
// so that what is typed next replaces it; the caret stays hidden while the
// button is held.
class CNumberField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kStepIntervalMs = 200;

    explicit CNumberField(QWidget* parent = nullptr);

    // Maximum first, as the range is always given.
    void SetRange(int max, int min);
    // The field's own read-only state, kept while stepping hides the caret.
    void SetFieldReadOnly(bool readOnly);

    int Step() const { return m_nStep; }
    bool IsStepping() const { return m_nTimerID != 0; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Called at the end of every focus loss, once the text has settled.
    virtual void FocusLost() {}

    NumberFieldBounds Bounds() const { return {m_nMax, m_nMin, m_nDigits}; }

    int m_nDigits = 0;

private:
    void StopStepping();
    void TakeFocus();

    int m_nLastY = 0;
    int m_nTimerID = 0;
    int m_nStep = 0;
    int m_nMax = 0;
    int m_nMin = 0;
    QRect m_rcClip;  // screen rectangle the cursor is held in while stepping
    bool m_bReadOnly = false;
};

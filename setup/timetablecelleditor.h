#pragma once

#include <QPersistentModelIndex>
#include <QString>

#include "setup/timeentry.h"

// The in-place time editor of one cell of the timetable list, made by the
// list's delegate (CTimeCellDelegate) and opened, placed and closed by the
// view. Digits typed at it go into its hours field; other characters widen a
// narrow editor to the text it opened with; Ctrl+A is its own, no window's
// command. Return and Tab typed in its fields come back to it as its own
// keys, for the delegate that watches its keys to act on. FocusLeft tells
// that the focus has left it and its fields.
class CTimetableCellEditor : public CTimeEntry {
    Q_OBJECT

public:
    CTimetableCellEditor(UiServices& ui, const QModelIndex& cell, QWidget* parent);

    // The cell it edits.
    const QPersistentModelIndex& Cell() const { return m_cell; }

    void OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field) override;
    void OnFieldFocusLost(const CTimeEntryField& field) override;

Q_SIGNALS:
    void FocusLeft();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void WidenToInitText();

    QPersistentModelIndex m_cell;
    QString m_strInitText;
};

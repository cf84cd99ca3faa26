#include "setup/timetablecelleditor.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>

CTimetableCellEditor::CTimetableCellEditor(UiServices& ui, const QModelIndex& cell, QWidget* parent)
    : CTimeEntry(ui, parent), m_cell(cell), m_strInitText(cell.data().toString()) {}

void CTimetableCellEditor::OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field) {
    if (c != '\r' && c != '\t') {
        CTimeEntry::OnChildChar(c, modifiers, field);
        return;
    }
    // The field has taken the key as a character; the delegate acts on it
    // as a key of the editor's.
    const Qt::Key key = c == '\r'                         ? Qt::Key_Return
                        : (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab
                                                          : Qt::Key_Tab;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(this, &press);
}

void CTimetableCellEditor::OnFieldFocusLost(const CTimeEntryField& field) {
    CTimeEntry::OnFieldFocusLost(field);
    if (!HasFocusWithin()) Q_EMIT FocusLeft();
}

bool CTimetableCellEditor::event(QEvent* event) {
    // Select All belongs to the timetable, never to the window's commands.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        event->accept();
        return true;
    }
    return CTimeEntry::event(event);
}

void CTimetableCellEditor::keyPressEvent(QKeyEvent* event) {
    // Keys are the editor's alone: none goes on to the list.
    event->accept();
    if (event->matches(QKeySequence::SelectAll)) return;  // one cell: nothing to select
    const QString text = event->text();
    if (text.size() == 1 && text[0].isDigit() && !(event->modifiers() & Qt::ControlModifier)) {
        // The time is typed from its hours on.
        FocusFirstField();
        QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), text);
        QCoreApplication::sendEvent(&Field(0), &typed);
    } else if (!text.isEmpty()) {
        WidenToInitText();
    }
}

void CTimetableCellEditor::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void CTimetableCellEditor::focusOutEvent(QFocusEvent* event) {
    CTimeEntry::focusOutEvent(event);
    // The focus going into one of the editor's own fields keeps it open.
    if (event->reason() == Qt::PopupFocusReason || HasFocusWithin()) return;
    Q_EMIT FocusLeft();
}

void CTimetableCellEditor::WidenToInitText() {
    const int wanted = QFontMetrics(Field(0).font()).horizontalAdvance(m_strInitText) + 5;
    if (width() >= wanted || parentWidget() == nullptr) return;
    resize(std::min(wanted, parentWidget()->width() - x()), height());
}

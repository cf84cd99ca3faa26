#include "setup/timetablecelleditor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>

#include "setup/timetablelist.h"

CTimetableCellEditor::CTimetableCellEditor(UiServices& ui, CTimetableList& list, int item, int subItem,
                       const std::string& initText, const QRect& rect)
    : CTimeEntry(ui, list.viewport()),
      m_pList(&list),
      m_nItem(item),
      m_nSubItem(subItem),
      m_strInitText(initText) {
    setGeometry(rect);
    SetFieldFont(list.font());
    show();
    // Taking the focus closes any editor open before this one.
    setFocus(Qt::OtherFocusReason);
}

void CTimetableCellEditor::StoreCellText() { m_pList->SetCellText(m_nItem, m_nSubItem, GetTimeText()); }

void CTimetableCellEditor::CloseEditor(bool store) {
    if (m_bClosed) return;
    m_bClosed = true;
    m_pList->ForgetEditCell(*this);
    if (store) StoreCellText();
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || isAncestorOf(focus)) m_pList->setFocus(Qt::OtherFocusReason);
    hide();
    deleteLater();
}

void CTimetableCellEditor::OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field) {
    if (m_bClosed) return;
    if (c == '\r') {
        Leave(true);
    } else if (c == '\t') {
        Advance(!(modifiers & Qt::ShiftModifier));
    } else {
        CTimeEntry::OnChildChar(c, modifiers, field);
    }
}

void CTimetableCellEditor::OnFieldFocusLost(const CTimeEntryField& field) {
    CTimeEntry::OnFieldFocusLost(field);
    if (!m_bClosed && !HasFocusWithin()) CloseEditor(!m_bEscape);
}

void CTimetableCellEditor::Leave(bool store) {
    m_bEscape = !store;
    if (store) m_pList->CellStoredByReturn(m_nItem, m_nSubItem);
    m_pList->setFocus(Qt::OtherFocusReason);
}

void CTimetableCellEditor::Advance(bool forward) { m_pList->OpenNextCell(m_nItem, m_nSubItem, forward); }

bool CTimetableCellEditor::event(QEvent* event) {
    // Select All belongs to the timetable, never to the window's commands.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return CTimeEntry::event(event);
}

void CTimetableCellEditor::keyPressEvent(QKeyEvent* event) {
    // Keys are the editor's alone: none goes on to the list.
    event->accept();
    if (m_bClosed) return;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    if (event->matches(QKeySequence::SelectAll)) return;  // one cell: nothing to select
    switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            Advance(event->key() == Qt::Key_Tab && !shift);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Leave(true);
            return;
        case Qt::Key_Escape:
            Leave(false);
            return;
        case Qt::Key_Up:
            if (m_nItem > 0) OpenAt(m_nItem - 1, m_nSubItem);
            return;
        case Qt::Key_Down:
            OpenAt(m_nItem + 1, m_nSubItem);
            return;
        case Qt::Key_Home:
            if (ctrl) OpenAt(0, m_nSubItem);
            return;
        case Qt::Key_End:
            if (ctrl) OpenAt(m_pList->RowCount() - 1, m_nSubItem);
            return;
        default:
            break;
    }
    const QString text = event->text();
    if (text.size() == 1 && text[0].isDigit() && !ctrl) {
        // The time is typed from its hours on.
        FocusFirstField();
        QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), text);
        QCoreApplication::sendEvent(&Field(0), &typed);
    } else if (text == QStringLiteral("q")) {
        StoreCellText();
    } else if (!text.isEmpty()) {
        WidenToInitText();
    }
}

void CTimetableCellEditor::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (m_bClosed || event->isAutoRepeat()) return;
    const int page = m_pList->RowsPerPage();
    if (event->key() == Qt::Key_PageUp) {
        const int row = m_nItem - page;
        OpenAt(row < 1 ? 0 : row, m_nSubItem);
    } else if (event->key() == Qt::Key_PageDown) {
        const int row = m_nItem + page;
        OpenAt(row >= m_pList->RowCount() ? m_pList->RowCount() - 1 : row, m_nSubItem);
    }
}

void CTimetableCellEditor::focusOutEvent(QFocusEvent* event) {
    CTimeEntry::focusOutEvent(event);
    // The focus going into one of the editor's own fields keeps it open.
    if (event->reason() == Qt::PopupFocusReason || m_bClosed || HasFocusWithin()) return;
    CloseEditor(!m_bEscape);
}

void CTimetableCellEditor::OpenAt(int row, int column) { m_pList->OpenCellEditor(row, column); }

void CTimetableCellEditor::WidenToInitText() {
    const int wanted =
        QFontMetrics(m_pList->font()).horizontalAdvance(QString::fromStdString(m_strInitText)) + 5;
    if (width() >= wanted) return;
    resize(std::min(wanted, m_pList->viewport()->width() - x()), height());
}

/*
 * Edits timetable cells in place: the view has an editor made for a cell, setEditorData carries
 * the cell's text in and setModelData carries it back. The event filter turns the editor's keys
 * into commitData and closeEditor signals for the view, or into EditCell calls on the list. Where
 * text is both stored and the editor closed, commitData goes first. The delegate remembers no
 * cell; the key handlers ask the editor for its own.
 */
#include "setup/timecelldelegate.h"

#include <QKeyEvent>
#include <algorithm>

#include "setup/timetablecelleditor.h"
#include "setup/timetablelist.h"

CTimeCellDelegate::CTimeCellDelegate(UiServices& ui, CTimetableList& list)
    : QStyledItemDelegate(&list), m_ui(ui), m_list(list) {}

QWidget* CTimeCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    auto* editor = new CTimetableCellEditor(m_ui, index, parent);
    editor->SetFieldFont(option.font);
    // StoreAndClose finds its editor through sender(), so it has to be connected straight to the
    // editor's signal, not called through a lambda.
    connect(editor, &CTimetableCellEditor::FocusLeft, this, &CTimeCellDelegate::StoreAndClose);
    return editor;
}

void CTimeCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* cell = qobject_cast<CTimetableCellEditor*>(editor);
    if (cell == nullptr) return;
    // This reads the display role while setModelData writes the edit role, so the model has to
    // treat both as one text.
    const std::string text = index.data().toString().toStdString();
    // The editor's own text stored comes back here: its fields stay as they are.
    if (cell->GetTimeText() != text) cell->SetTimeText(text);
}

void CTimeCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (const auto* cell = qobject_cast<const CTimetableCellEditor*>(editor)) {
        model->setData(index, QString::fromStdString(cell->GetTimeText()));
    }
}

void CTimeCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const {
    // The whole cell, grid line included, cut off at the viewport's right edge.
    QRect rect(m_list.columnViewportPosition(index.column()), m_list.rowViewportPosition(index.row()),
               m_list.columnWidth(index.column()), m_list.rowHeight(index.row()));
    // QRect's right edge is inclusive, hence the - 1: a column 100 wide at x = 100 ends at 199,
    // and a viewport 180 wide cuts it to 179.
    rect.setRight(std::min(rect.right(), m_list.viewport()->width() - 1));
    editor->setGeometry(rect);
}

bool CTimeCellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<CTimetableCellEditor*>(object);
    if (editor == nullptr) return QStyledItemDelegate::eventFilter(object, event);
    // The editor reports its focus loss itself, fields included; Qt's own
    // handling of its keys and focus is replaced here.
    if (event->type() == QEvent::KeyPress) return KeyPressed(*editor, *static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyRelease) return KeyReleased(*editor, *static_cast<QKeyEvent*>(event));
    return false;
}

bool CTimeCellDelegate::KeyPressed(CTimetableCellEditor& editor, const QKeyEvent& key) {
    const QModelIndex cell = editor.Cell();
    const bool shift = (key.modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (key.modifiers() & Qt::ControlModifier) != 0;
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift; both go backwards.
            const bool forward = key.key() == Qt::Key_Tab && !shift;
            // Where there is no cell to go on to, the editor stays as it is.
            if (m_list.NextCell(cell, forward).isValid()) {
                Q_EMIT commitData(&editor);
                Q_EMIT closeEditor(&editor, forward ? EditNextItem : EditPreviousItem);
            }
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT commitData(&editor);
            Q_EMIT closeEditor(&editor, SubmitModelCache);
            return true;
        case Qt::Key_Escape:
            // Unlike Return, this emits no commitData before closing.
            Q_EMIT closeEditor(&editor, RevertModelCache);
            return true;
        case Qt::Key_Up:
            if (cell.row() > 0) m_list.EditCell(cell.row() - 1, cell.column());
            return true;
        case Qt::Key_Down:
            m_list.EditCell(cell.row() + 1, cell.column());
            return true;
        case Qt::Key_Home:
            // Without Ctrl the key moves nothing but is still taken, so it goes no further.
            if (ctrl) m_list.EditCell(0, cell.column());
            return true;
        case Qt::Key_End:
            if (ctrl) m_list.EditCell(m_list.RowCount() - 1, cell.column());
            return true;
        default:
            break;
    }
    // The typed text is compared, not the key code, so a capital Q passes on to the editor like
    // any other key.
    if (key.text() != QStringLiteral("q")) return false;
    Q_EMIT commitData(&editor);
    return true;
}

bool CTimeCellDelegate::KeyReleased(const CTimetableCellEditor& editor, const QKeyEvent& key) {
    // A held key may send repeated releases; only the real one turns the page.
    if (key.isAutoRepeat()) return false;
    const QModelIndex cell = editor.Cell();
    const int page = m_list.RowsPerPage();
    if (key.key() == Qt::Key_PageUp) {
        // With 10 rows a page, row 3 would give -7 and goes to row 0 instead.
        m_list.EditCell(std::max(cell.row() - page, 0), cell.column());
        return true;
    }
    if (key.key() == Qt::Key_PageDown) {
        // With 25 rows and 10 a page, row 20 would give 30 and stops at the last row, 24.
        m_list.EditCell(std::min(cell.row() + page, m_list.RowCount() - 1), cell.column());
        return true;
    }
    return false;
}

void CTimeCellDelegate::StoreAndClose() {
    // sender() is set only while a signal is being delivered; NoHint then makes the view open no
    // further editor.
    auto* editor = qobject_cast<QWidget*>(sender());
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor, NoHint);
}

#include "setup/timetablelist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

#include "setup/timecelldelegate.h"
#include "setup/timetablecelleditor.h"

CTimetableList::CTimetableList(UiServices& ui, const QString& defaultText, QWidget* parent)
    : QTableWidget(parent), m_ui(ui), m_strDefaultText(defaultText) {
    // Cells are edited only in the time editor, opened where the list says.
    setItemDelegate(new CTimeCellDelegate(ui, *this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolling takes the focus, which closes an editor that had it.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::actionTriggered, this, [this] {
            if (!hasFocus()) setFocus(Qt::OtherFocusReason);
        });
    }
}

int CTimetableList::TimeColumnWidth(int dpiX) {
    const float scale = float(dpiX) / 96.0f;
    return int(scale * 100.0f);
}

void CTimetableList::InitTimeColumns(const QString& secondTitle) {
    m_bEditLabels = true;
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    horizontalHeader()->setSectionsMovable(true);
    const int width = TimeColumnWidth(logicalDpiX());
    insertColumn(0);
    SetColumnTitle(0, QStringLiteral("Start Time"));
    setColumnWidth(0, width);
    insertColumn(1);
    SetColumnTitle(1, secondTitle);
    setColumnWidth(1, width);
}

void CTimetableList::SetSecondColumn(const QString& title, int width) {
    removeColumn(1);
    insertColumn(1);
    SetColumnTitle(1, title);
    setColumnWidth(1, width);
}

void CTimetableList::SetColumnTitle(int column, const QString& title) {
    auto* header = new QTableWidgetItem(title);
    header->setTextAlignment(Qt::AlignCenter);
    setHorizontalHeaderItem(column, header);
}

QTableWidgetItem* CTimetableList::NewCell(const std::string& text) const {
    auto* cell = new QTableWidgetItem(QString::fromStdString(text));
    cell->setTextAlignment(Qt::AlignCenter);
    return cell;
}

void CTimetableList::InsertTimeRow(int row, const std::string& first, const std::string& second) {
    insertRow(row);
    setItem(row, 0, NewCell(first));
    if (columnCount() > 1) setItem(row, 1, NewCell(second));
}

std::string CTimetableList::CellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text().toStdString() : std::string();
}

void CTimetableList::SetCellText(int row, int column, const std::string& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(QString::fromStdString(text));
    } else {
        setItem(row, column, NewCell(text));
    }
}

int CTimetableList::RowsPerPage() const {
    const int height = rowCount() > 0 ? rowHeight(0) : verticalHeader()->defaultSectionSize();
    return height > 0 ? std::max(viewport()->height() / height, 1) : 1;
}

void CTimetableList::DeleteAllRows() {
    CommitCellEditor();
    setRowCount(0);
}

void CTimetableList::DeleteRow(int row) {
    CommitCellEditor();
    removeRow(row);
}

int CTimetableList::FirstSelectedRow() const {
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
}

int CTimetableList::HitTestCell(const QPoint& point, int& column) const {
    column = 0;
    const int row = rowAt(point.y());
    if (row < 0) return -1;
    // Columns in the order shown; both edges of a column count as inside it.
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        const int left = columnViewportPosition(logical);
        if (point.x() >= left && point.x() <= left + columnWidth(logical)) {
            column = logical;
            return row;
        }
    }
    return -1;
}

bool CTimetableList::SortRowsByText(int column, bool ascending, int first, int last) {
    if (column < 0 || column >= columnCount()) return false;
    if (last == -1) last = rowCount() - 1;
    if (first < 0 || first >= last || last >= rowCount()) return false;
    SortRange(column, ascending, first, last);
    return true;
}

// Quicksort around the text of the middle row; rows are swapped only when
// their keys differ, so equal keys keep no particular order.
void CTimetableList::SortRange(int column, bool ascending, int first, int last) {
    if (first >= last) return;
    const std::string pivot = CellText((first + last) / 2, column);
    const auto before = [&](const std::string& a, const std::string& b) {
        return ascending ? a < b : a > b;
    };
    int lo = first;
    int hi = last;
    while (lo <= hi) {
        while (lo < last && before(CellText(lo, column), pivot)) ++lo;
        while (hi > first && before(pivot, CellText(hi, column))) --hi;
        if (lo <= hi) {
            if (CellText(lo, column) != CellText(hi, column)) SwapRows(lo, hi);
            ++lo;
            --hi;
        }
    }
    if (first < hi) SortRange(column, ascending, first, hi);
    if (lo < last) SortRange(column, ascending, lo, last);
}

void CTimetableList::SwapRows(int a, int b) {
    QItemSelectionModel* selection = selectionModel();
    const bool aSelected = selection->isRowSelected(a, QModelIndex());
    const bool bSelected = selection->isRowSelected(b, QModelIndex());
    for (int column = 0; column < columnCount(); ++column) {
        QTableWidgetItem* cellA = takeItem(a, column);
        QTableWidgetItem* cellB = takeItem(b, column);
        setItem(a, column, cellB);
        setItem(b, column, cellA);
    }
    const auto select = [&](int row, bool selected) {
        selection->select(model()->index(row, 0), (selected ? QItemSelectionModel::Select
                                                            : QItemSelectionModel::Deselect) |
                                                      QItemSelectionModel::Rows);
    };
    select(a, bSelected);
    select(b, aSelected);
}

CTimetableCellEditor* CTimetableList::EditCell(int row, int column) {
    if (row < 0 || row > rowCount() || column < 0 || column >= columnCount()) return nullptr;
    // Moving below the last row adds a row to edit, as the form's Insert does.
    if (row == rowCount()) InsertTimeRow(row, kZeroTime, kZeroTime);
    if (columnWidth(column) < kMinEditWidth) return nullptr;

    const QModelIndex cell = model()->index(row, column);
    scrollTo(cell, QAbstractItemView::EnsureVisible);
    // The cell opens afresh from its text, also where its editor was open.
    // The current cell and the selection stay where the user put them.
    CommitCellEditor();
    edit(cell);
    m_returnCell = QPersistentModelIndex();
    return CellEditor();
}

CTimetableCellEditor* CTimetableList::CellEditor() const {
    // Closed editors wait for their deletion; the view knows the open one.
    for (auto* editor : viewport()->findChildren<CTimetableCellEditor*>(Qt::FindDirectChildrenOnly)) {
        if (indexWidget(editor->Cell()) == editor) return editor;
    }
    return nullptr;
}

void CTimetableList::CommitCellEditor() {
    if (CTimetableCellEditor* editor = CellEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QModelIndex CTimetableList::NextCell(const QModelIndex& cell, bool forward) const {
    const QModelIndex next = cell.siblingAtColumn(cell.column() + (forward ? 1 : -1));
    return next.isValid() && columnWidth(next.column()) >= kMinEditWidth ? next : QModelIndex();
}

void CTimetableList::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const auto* cellEditor = qobject_cast<const CTimetableCellEditor*>(editor);
    const QModelIndex cell = cellEditor != nullptr ? QModelIndex(cellEditor->Cell()) : QModelIndex();
    const QWidget* focus = QApplication::focusWidget();
    if (editor != nullptr && focus != nullptr && (focus == editor || editor->isAncestorOf(focus))) {
        // Qt hands the focus back to the list only from the editor itself,
        // not from one of its fields. Quietly: this focus loss is no news of
        // the editor's.
        const QSignalBlocker quiet(editor);
        setFocus(Qt::OtherFocusReason);
    }
    const bool move =
        hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableWidget::closeEditor(editor, move ? QAbstractItemDelegate::NoHint : hint);
    m_returnCell = hint == QAbstractItemDelegate::SubmitModelCache ? QPersistentModelIndex(cell)
                                                                   : QPersistentModelIndex();
    if (!move) return;
    const QModelIndex next = NextCell(cell, hint == QAbstractItemDelegate::EditNextItem);
    if (next.isValid()) EditCell(next.row(), next.column());
}

bool CTimetableList::event(QEvent* event) {
    // Select All is the list's own key before it is any window's command.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        event->accept();
        return true;
    }
    return QTableWidget::event(event);
}

bool CTimetableList::focusNextPrevChild(bool next) {
    // Right after Return the time typed next belongs in the next cell, as
    // after Tab in the editor; where there is none, Tab leaves the list.
    const QModelIndex cell = NextCell(std::exchange(m_returnCell, QPersistentModelIndex()), next);
    if (cell.isValid() && m_bEditLabels && hasFocus() && EditCell(cell.row(), cell.column()) != nullptr) {
        return true;
    }
    return QTableWidget::focusNextPrevChild(next);
}

void CTimetableList::keyPressEvent(QKeyEvent* event) {
    // Shift on its way to Shift+Tab is no other key.
    const bool modifierOnly = event->key() >= Qt::Key_Shift && event->key() <= Qt::Key_ScrollLock;
    if (!modifierOnly) m_returnCell = QPersistentModelIndex();
    const QString text = event->text();
    const bool digit = text.size() == 1 && text[0].isDigit() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool opens = event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter || digit;
    if (!opens || state() == QAbstractItemView::EditingState || !m_bEditLabels) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    // The current cell, or else the first selected row's first cell.
    const int row = currentRow() >= 0 ? currentRow() : FirstSelectedRow();
    CTimetableCellEditor* editor = EditCell(row, std::max(currentColumn(), 0));
    if (editor == nullptr) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    editor->FocusFirstField();
    // A digit is the first one of the new time.
    if (digit) QCoreApplication::sendEvent(&editor->Field(0), event);
}

void CTimetableList::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    // Coming in by the keyboard, there is always a cell that F2 edits.
    if (!currentIndex().isValid() && rowCount() > 0) {
        const int row = std::max(FirstSelectedRow(), 0);
        setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
}

void CTimetableList::focusOutEvent(QFocusEvent* event) {
    m_returnCell = QPersistentModelIndex();
    QTableWidget::focusOutEvent(event);
    viewport()->update();
}

void CTimetableList::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    if (!hasFocus()) return;
    // The focus shows as a frame round the current cell, or round the whole
    // list while it has no rows; inside a selected row in the text colour of
    // the selection, elsewhere in the highlight colour.
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    const bool selectedRow = current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex());
    const QColor colour = palette().color(QPalette::Active, selectedRow ? QPalette::HighlightedText : QPalette::Highlight);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    const QRect box = current.isValid() ? visualRect(current) : viewport()->rect();
    painter.drawRect(QRectF(box).adjusted(1, 1, -1, -1));
}

void CTimetableList::mousePressEvent(QMouseEvent* event) {
    m_returnCell = QPersistentModelIndex();
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    int column = 0;
    const int row = HitTestCell(event->position().toPoint(), column);
    if (row >= 0 && m_bEditLabels) EditCell(row, column);
}

void CTimetableList::mouseDoubleClickEvent(QMouseEvent* event) {
    int column = 0;
    const int row = HitTestCell(event->position().toPoint(), column);
    if (row >= 0 && m_bEditLabels) EditCell(row, column);
    QTableWidget::mouseDoubleClickEvent(event);
}

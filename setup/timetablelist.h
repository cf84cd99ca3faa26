#pragma once

#include <QPersistentModelIndex>
#include <QTableWidget>
#include <string>

class UiServices;
class CTimetableCellEditor;

// The perfusion timetable of the setup form: two centred columns, "Start
// Time" and "Stop Time" or "Duration", one row per interval, every cell a
// time text. A click on a cell opens an in-place time editor over it, and so
// do F2, Return and a digit typed at the list, on the current cell; when the
// editor closes its text is written back. The editing is Qt's: the cell
// delegate (CTimeCellDelegate) makes, fills and places the editor, and the
// view opens it on the current cell and closes it; no edit trigger of Qt's
// opens one by itself. Tab leaves the list (the arrows
// move between cells), except right after Return stored a cell: then it goes
// on to the next cell, as Tab in the editor does. Ctrl+A selects every row
// (it is no window's command here). While the list has the focus its current
// cell is framed. The list only holds texts: the form checks them when the
// setup is applied.
class CTimetableList : public QTableWidget {
    Q_OBJECT

public:
    // The zero time a row appended below the last one starts with.
    static constexpr const char* kZeroTime = "00:00:00.00";
    // A column narrower than this opens no editor.
    static constexpr int kMinEditWidth = 5;

    CTimetableList(UiServices& ui, const QString& defaultText, QWidget* parent = nullptr);

    // Sets up the list's looks (full-row selection, grid lines, movable
    // column headers) and adds the two time columns; columns already there
    // stay.
    void InitTimeColumns(const QString& secondTitle);
    // Deletes column 1 and inserts it again with the given title and width.
    void SetSecondColumn(const QString& title, int width);
    // The width of a time column on a display of dpiX pixels per inch.
    static int TimeColumnWidth(int dpiX);

    void InsertTimeRow(int row, const std::string& first, const std::string& second);
    std::string CellText(int row, int column) const;
    // Sets a cell's text, if the cell exists.
    void SetCellText(int row, int column, const std::string& text);
    int RowCount() const { return rowCount(); }
    // Rows that fit whole in the visible area.
    int RowsPerPage() const;
    void DeleteAllRows();
    void DeleteRow(int row);
    // The lowest selected row, or -1.
    int FirstSelectedRow() const;

    // The row under point (viewport coordinates) and its column, or -1.
    int HitTestCell(const QPoint& point, int& column) const;
    // Sorts rows first..last (-1: the last row) by the text of column, each
    // row's cells and selection moving together. False when the column does
    // not exist or there is nothing to sort.
    bool SortRowsByText(int column, bool ascending, int first, int last);

    // Has the view open a cell's editor (scrolled into view, with the
    // focus); an editor open before stores its text and closes. The current
    // cell and the selection stay as they are. The row just below the last one is appended first with zero
    // times. Null, and any open editor left open, when the row or column
    // does not exist or the column is narrower than 5 pixels.
    CTimetableCellEditor* EditCell(int row, int column);
    // The open editor, or null.
    CTimetableCellEditor* CellEditor() const;
    // The open editor stores its text and closes.
    void CommitCellEditor();
    // The cell Tab (forward) or Shift+Tab moves the editor to from cell: its
    // neighbour in the row, if that has room for an editor; else invalid.
    QModelIndex NextCell(const QModelIndex& cell, bool forward) const;

    const QString& DefaultText() const { return m_strDefaultText; }

protected:
    bool event(QEvent* event) override;
    // Tab and Shift+Tab in the editor (EditNextItem, EditPreviousItem) open
    // the next cell's editor, the current cell and the selection left as
    // they are; Return's SubmitModelCache lets a Tab that comes next go on
    // from the cell.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SwapRows(int a, int b);
    void SortRange(int column, bool ascending, int first, int last);
    QTableWidgetItem* NewCell(const std::string& text) const;
    void SetColumnTitle(int column, const QString& title);

    UiServices& m_ui;
    QString m_strDefaultText;
    bool m_bEditLabels = false;  // cells open an editor when clicked
    // The cell Return stored last, until another key, a click or the focus
    // leaving; invalid: none.
    QPersistentModelIndex m_returnCell;
};

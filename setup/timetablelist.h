#pragma once

#include <QTableWidget>
#include <string>

class UiServices;
class CTimetableCellEditor;

// The perfusion timetable of the setup form: two centred columns, "Start
// Time" and "Stop Time" or "Duration", one row per interval, every cell a
// time text. A click on a cell opens an in-place time editor over it, and so
// do F2, Return and a digit typed at the list, on the current cell; when the
// editor closes its text is written back. Tab leaves the list (the arrows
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

    // Opens the editor over a cell, scrolled into view; the row just below
    // the last one is appended first with zero times. Null, and any open
    // editor left open, when the row or column does not exist or the column
    // is narrower than 5 pixels.
    CTimetableCellEditor* OpenCellEditor(int row, int column);
    // Opens the editor over the current cell (or the first selected row's
    // first cell) with the focus in its hours field, as the keyboard does.
    CTimetableCellEditor* EditCurrentCell();
    // Opens the editor on the cell after (forward) or before the one given,
    // as Tab and Shift+Tab move it; null where there is none.
    CTimetableCellEditor* OpenNextCell(int row, int column, bool forward);
    // Stores the open editor's text and closes it.
    void CloseCellEditor();
    // Told by an editor that Return stored its text and closed it: a Tab
    // that comes next goes on from that cell.
    void CellStoredByReturn(int row, int column);
    CTimetableCellEditor* EditCell() const { return m_pEditCell; }
    // Told by an editor that it is closing.
    void ForgetEditCell(const CTimetableCellEditor& cell);

    const QString& DefaultText() const { return m_strDefaultText; }

protected:
    bool event(QEvent* event) override;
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
    std::string m_strEditText;
    CTimetableCellEditor* m_pEditCell = nullptr;
    bool m_bEditLabels = false;  // cells open an editor when clicked
    // The cell Return stored last, until another key, a click or the focus
    // leaving; -1: none.
    int m_nReturnRow = -1;
    int m_nReturnColumn = 0;
};

/*
 * Exercises a table of start and stop times whose cells are edited in place by an editor widget
 * laid over the cell. The fixture fills in three rows; the tests open the editor by click, key or
 * call, send keys to whatever has the focus, then check where the editor is and what the cells
 * hold. The table keeps its times as text, and the open editor has a text of its own until Return,
 * a move to another cell, scrolling or a commit call stores it; Escape drops it. Current cell,
 * selection and editor position are three separate things here, and several tests make them differ
 * on purpose.
 */
#include "setup/timetablelist.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "scripteduiservices.h"
#include "setup/timetablecelleditor.h"

namespace {

// Asked for again at each key, because the focus moves between the list, the editor and the
// editor's fields.
QWidget* Focus() { return QApplication::focusWidget(); }

// A list of three intervals with stop times, in an active window.
class TimetableListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        list = new CTimetableList(ui, QStringLiteral("Some Text"), &window);
        layout->addWidget(list);
        list->InitTimeColumns(QStringLiteral("Stop Time"));
        // No two cells hold the same text, so a text read back tells which cell it came from.
        Fill({{"00:00:10.00", "00:00:20.00"}, {"00:01:00.00", "00:01:30.00"}, {"00:02:00.00", "00:02:05.50"}});
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // The focus checks need an active window; a failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Empties the list first and then inserts each row at the current row count, that is at the
    // end, so the rows keep the order given. An empty argument leaves an empty list.
    void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
        list->DeleteAllRows();
        for (const auto& [first, second] : rows) list->InsertTimeRow(list->RowCount(), first, second);
    }
    // In viewport coordinates, the ones that mouse events for the cells use and that the editor's
    // geometry is compared with.
    QRect CellRect(int row, int column) const {
        return {list->columnViewportPosition(column), list->rowViewportPosition(row),
                list->columnWidth(column), list->rowHeight(row)};
    }
    // Sent to the viewport, since that is the widget of an item view that receives the mouse
    // events for its cells.
    void ClickCell(int row, int column) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellRect(row, column).center());
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Focus(), key, modifiers);
    }
    // Where the open editor is, as "row,column" ("none" when closed).
    std::string Editor() const {
        // Asks the editor for its own cell, not the list for the current one: the editor can move
        // on while the current cell stays.
        const CTimetableCellEditor* cell = list->CellEditor();
        if (cell == nullptr) return "none";
        return std::to_string(cell->Cell().row()) + "," + std::to_string(cell->Cell().column());
    }

    // Stands before the window so that it outlives the list, which was given it and is destroyed
    // with the window.
    ScriptedUiServices ui;
    QWidget window;
    CTimetableList* list = nullptr;
};

TEST_F(TimetableListTest, TwoCentredTimeColumnsAtTheDisplayWidth) {
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Start Time");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Stop Time");
    for (int column = 0; column < 2; ++column) {
        EXPECT_EQ(list->columnWidth(column), CTimetableList::TimeColumnWidth(list->logicalDpiX()));
        EXPECT_EQ(list->horizontalHeaderItem(column)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_EQ(list->item(1, column)->textAlignment(), int(Qt::AlignCenter));
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The width is 100 pixels at 96 dpi, scaled to the display and cut to a whole number: 110 dpi
    // gives 114.58, hence 114.
    const std::pair<int, int> widths[] = {{96, 100}, {120, 125}, {144, 150}, {110, 114}, {72, 75}};
    for (const auto& [dpi, width] : widths) EXPECT_EQ(CTimetableList::TimeColumnWidth(dpi), width) << dpi;

    // Changing the second column keeps the rows and their start times but leaves the second
    // column's cells empty.
    list->SetSecondColumn(QStringLiteral("Duration"), 90);
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Duration");
    EXPECT_EQ(list->columnWidth(1), 90);
    EXPECT_EQ(list->RowCount(), 3);
    EXPECT_EQ(list->CellText(1, 0), "00:01:00.00");
    EXPECT_EQ(list->CellText(1, 1), "");
}

TEST_F(TimetableListTest, HitTestFindsTheCellUnderThePoint) {
    const int y = CellRect(1, 0).center().y();
    // The x where the second column begins. The hit test still counts this pixel as the first
    // column, and the second one starts a pixel later.
    const int border = list->columnViewportPosition(1);
    struct Case {
        QPoint point;
        int row;
        int column;
    };
    const Case cases[] = {
        {{5, y}, 1, 0},
        {{border, y}, 1, 0},  // both edges of a column are inside it
        {{border + 1, y}, 1, 1},
        {{border + list->columnWidth(1), y}, 1, 1},
        {{border + list->columnWidth(1) + 1, y}, -1, 0},  // right of the last column
        {{5, CellRect(2, 0).bottom() + 5}, -1, 0},        // below the last row
    };
    for (const Case& c : cases) {
        // No column has this number, so a hit that left the argument unset would fail the
        // comparison below. After a miss the column is not looked at.
        int column = -7;
        EXPECT_EQ(list->HitTestCell(c.point, column), c.row) << c.point.x() << "," << c.point.y();
        if (c.row >= 0) {
            EXPECT_EQ(column, c.column) << c.point.x();
        }
    }
}

TEST_F(TimetableListTest, AClickOpensAnEditorOverTheCellAndAnotherClickStoresIt) {
    ClickCell(2, 1);
    CTimetableCellEditor* first = list->CellEditor();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Editor(), "2,1");
    EXPECT_EQ(first->geometry(), CellRect(2, 1));
    EXPECT_EQ(first->GetTimeText(), "00:02:05.50");
    EXPECT_EQ(first->Field(3).text(), "50");
    // A click gives the focus to the editor itself, not to one of its fields; opening with F2 puts
    // it in the hours field.
    EXPECT_EQ(Focus(), first);

    first->SetTimeText("00:03:00.00");
    // This pointer turns null when the editor is deleted, so it can be tested afterwards, when a
    // plain pointer would dangle.
    const QPointer<CTimetableCellEditor> closed = first;
    ClickCell(0, 0);
    EXPECT_EQ(list->CellText(2, 1), "00:03:00.00");
    EXPECT_EQ(Editor(), "0,0");
    // The editor is deleted by a posted event; sending those events here carries out the deletion
    // without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "a closed editor deletes itself";
}

TEST_F(TimetableListTest, EditorKeysMoveItFromCellToCell) {
    struct Case {
        const char* what;
        int row;
        int column;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* after;
    };
    // Each row gives the cell to start in, the key, and where the editor should be afterwards. At
    // an edge the key leaves the editor where it is; Down in the last row, which would add a row,
    // has a test of its own.
    const Case cases[] = {
        {"Tab", 1, 0, Qt::Key_Tab, {}, "1,1"},
        {"Tab in the last column", 1, 1, Qt::Key_Tab, {}, "1,1"},
        {"Shift+Tab", 1, 1, Qt::Key_Backtab, Qt::ShiftModifier, "1,0"},
        {"Shift+Tab in the first column", 1, 0, Qt::Key_Backtab, Qt::ShiftModifier, "1,0"},
        {"Up", 1, 1, Qt::Key_Up, {}, "0,1"},
        {"Up in row 0", 0, 1, Qt::Key_Up, {}, "0,1"},
        {"Down", 0, 0, Qt::Key_Down, {}, "1,0"},
        {"Ctrl+End", 0, 1, Qt::Key_End, Qt::ControlModifier, "2,1"},
        {"Ctrl+Home", 2, 0, Qt::Key_Home, Qt::ControlModifier, "0,0"},
        {"Page Down", 0, 0, Qt::Key_PageDown, {}, "2,0"},
        {"Page Up", 2, 1, Qt::Key_PageUp, {}, "0,1"},
        {"Left", 1, 1, Qt::Key_Left, {}, "1,1"},
    };
    for (const Case& c : cases) {
        CTimetableCellEditor* opened = list->EditCell(c.row, c.column);
        ASSERT_NE(opened, nullptr) << c.what;
        ASSERT_EQ(Focus(), opened) << c.what;
        Key(c.key, c.modifiers);
        EXPECT_EQ(Editor(), c.after) << c.what;
        EXPECT_EQ(Focus(), list->CellEditor()) << c.what;
        EXPECT_EQ(list->RowCount(), 3) << c.what;
        // If the cell changed, a new editor must have taken the old one's place; if not, the same
        // editor must still be open.
        const bool moved = Editor() != std::to_string(c.row) + "," + std::to_string(c.column);
        EXPECT_EQ(list->CellEditor() == opened, !moved) << c.what;
    }
}

TEST_F(TimetableListTest, EnterStoresTheEditedTextAndEscapeDropsIt) {
    const std::pair<Qt::Key, const char*> cases[] = {
        {Qt::Key_Return, "00:07:07.07"},
        {Qt::Key_Escape, "00:01:30.00"},
    };
    for (const auto& [key, stored] : cases) {
        // Set again for each key, because the Return case has overwritten the cell.
        list->SetCellText(1, 1, "00:01:30.00");
        list->EditCell(1, 1)->SetTimeText("00:07:07.07");
        Key(key);
        EXPECT_EQ(Editor(), "none") << stored;
        EXPECT_EQ(list->CellText(1, 1), stored);
        EXPECT_EQ(Focus(), list);
    }
}

// Every step by keyboard: F2, Return or a digit at the list opens the
// current cell's editor with the focus in its hours field; the time typed is
// stored with Return and dropped with Escape, the focus back at the list.
TEST_F(TimetableListTest, KeysOpenTheCurrentCellAndReturnOrEscapeCloseIt) {
    struct Case {
        const char* what;
        Qt::Key open;
        const char* typed;  // after the opening key
        Qt::Key close;
        const char* stored;
    };
    // Eight digits fill all four fields. Two digits replace only the hours, so 00:01:30.00 becomes
    // 01:01:30.00. A digit that opens the editor also counts as typed: 1 and then 2 give the hours
    // 12.
    const Case cases[] = {
        {"F2, Return", Qt::Key_F2, "00020304", Qt::Key_Return, "00:02:03.04"},
        {"Return, Return", Qt::Key_Return, "01", Qt::Key_Enter, "01:01:30.00"},
        {"a digit, Return", Qt::Key_1, "2", Qt::Key_Return, "12:01:30.00"},
        {"F2, Escape", Qt::Key_F2, "0002", Qt::Key_Escape, "00:01:30.00"},
    };
    for (const Case& c : cases) {
        list->SetCellText(1, 1, "00:01:30.00");
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentCell(1, 1);
        QTest::keyClick(list, c.open);
        ASSERT_EQ(Editor(), "1,1") << c.what;
        // Opened by key, the editor has the focus in its hours field at once, so the first digit
        // typed goes there.
        ASSERT_EQ(Focus(), &list->CellEditor()->Field(0)) << c.what;
        // The focus is looked up for every character, as a completed field passes it to the next.
        for (const char* k = c.typed; *k; ++k) QTest::keyClick(Focus(), *k);
        Key(c.close);
        EXPECT_EQ(Editor(), "none") << c.what;
        EXPECT_EQ(list->CellText(1, 1), c.stored) << c.what;
        EXPECT_EQ(Focus(), list) << c.what;
    }
}

// Tab in a field of the editor moves it on to the next cell, as at the
// editor itself; at the list, Tab leaves for the next control.
TEST_F(TimetableListTest, TabMovesTheEditorOnAndLeavesTheList) {
    auto* after = new QPushButton(QStringLiteral("Insert"), &window);
    window.layout()->addWidget(after);
    after->show();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentCell(0, 0);
    Key(Qt::Key_F2);
    // The digits fill the fields as 00, 00, 05 and 00, after which the focus is back in the hours;
    // the Tab that follows is therefore pressed inside a field.
    for (const char k : std::string("00000500")) QTest::keyClick(Focus(), k);
    Key(Qt::Key_Tab);
    EXPECT_EQ(list->CellText(0, 0), "00:00:05.00");
    EXPECT_EQ(Editor(), "0,1");
    // This closes the editor in the last column, where there is no next cell, so the Tab below
    // leaves the list even though it comes right after Return.
    Key(Qt::Key_Return);
    ASSERT_EQ(Focus(), list);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), after);
}

// Right after Return stored a cell, Tab goes on to the next cell as Tab in
// the editor does, and the time typed next goes there; where the editor's
// Tab would stay put, or once another key came between, Tab leaves the list.
TEST_F(TimetableListTest, TabRightAfterReturnGoesOnToTheNextCell) {
    auto* after = new QPushButton(QStringLiteral("Insert"), &window);
    window.layout()->addWidget(after);
    after->show();
    struct Case {
        const char* what;
        int row;
        int column;
        Qt::Key between;  // Qt::Key_unknown: none
        Qt::Key tab;
        Qt::KeyboardModifiers modifiers;
        const char* editor;  // where the editor opens; "none": Tab left the list
    };
    // The first two cases have a neighbouring cell in the direction of the key. The third has
    // none, and in the fourth the Down comes between Return and Tab, so Tab is an ordinary one
    // again.
    const Case cases[] = {
        {"Tab in the first column", 1, 0, Qt::Key_unknown, Qt::Key_Tab, {}, "1,1"},
        {"Shift+Tab in the second column", 2, 1, Qt::Key_unknown, Qt::Key_Backtab, Qt::ShiftModifier, "2,0"},
        {"Tab in the last column", 1, 1, Qt::Key_unknown, Qt::Key_Tab, {}, "none"},
        {"Tab after Return and Down", 0, 0, Qt::Key_Down, Qt::Key_Tab, {}, "none"},
    };
    for (const Case& c : cases) {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentCell(c.row, c.column);
        Key(Qt::Key_F2);
        Key(Qt::Key_Return);
        ASSERT_EQ(Focus(), list) << c.what;
        if (c.between != Qt::Key_unknown) Key(c.between);
        Key(c.tab, c.modifiers);
        EXPECT_EQ(Editor(), c.editor) << c.what;
        if (Editor() == "none") {
            EXPECT_EQ(Focus(), after) << c.what;
            continue;
        }
        ASSERT_EQ(Focus(), list->CellEditor()) << c.what;
        // Read before Return is pressed, because the editor is closed by then and can no longer be
        // asked for its cell.
        const int row = list->CellEditor()->Cell().row();
        const int column = list->CellEditor()->Cell().column();
        // The editor itself has the focus here, not a field, yet the digits typed at it must fill
        // all four fields from the hours on.
        for (const char k : std::string("00000700")) QTest::keyClick(Focus(), k);
        Key(Qt::Key_Return);
        EXPECT_EQ(list->CellText(row, column), "00:00:07.00") << c.what;
    }
}

// The editor moving from cell to cell leaves the current cell and the
// selection where the user put them: once it closes, F2 edits the cell the
// editing began in, and the form's Delete still finds the selected row.
TEST_F(TimetableListTest, TheEditorMovingLeavesTheCurrentCellAndTheSelection) {
    list->selectRow(0);
    list->setFocus(Qt::TabFocusReason);
    // Makes the current cell row 1 while row 0 stays selected, so the checks below can tell the
    // two apart. It comes after selectRow, which moves the current cell as well.
    list->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    Key(Qt::Key_F2);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Editor(), "1,1");
    Key(Qt::Key_Down);
    ASSERT_EQ(Editor(), "2,1");
    Key(Qt::Key_Return);
    // The editor was last in row 2, column 1, but the current cell is still the one that F2 was
    // pressed in.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->currentColumn(), 0);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->FirstSelectedRow(), 0);
    Key(Qt::Key_F2);
    EXPECT_EQ(Editor(), "1,0");
}

// Ctrl+A is Select All in the timetable before it is any command of the
// window's (the main window's Save As holds it): at the list it selects
// every row; in a cell's editor it stays there.
TEST_F(TimetableListTest, CtrlAInTheTimetableSelectsAndIsNoWindowCommand) {
    // Qt first asks the focused widget whether it wants a key that is also a shortcut. The counter
    // below therefore rises only when the timetable has not claimed Ctrl+A.
    QAction windowCommand(&window);
    windowCommand.setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    window.addAction(&windowCommand);
    int fired = 0;
    QObject::connect(&windowCommand, &QAction::triggered, [&] { ++fired; });

    list->setFocus(Qt::TabFocusReason);
    // Starts from no selection, so that the three selected rows can only come from the key.
    list->clearSelection();
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);

    list->EditCell(1, 0);  // the editor itself has the keys, as after Tab
    ASSERT_EQ(Focus(), list->CellEditor());
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Editor(), "1,0");

    list->CellEditor()->FocusFirstField();  // a field of the editor has the keys, as after F2
    ASSERT_EQ(Focus(), &list->CellEditor()->Field(0));
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Editor(), "1,0");
    EXPECT_EQ(fired, 0);

    // Elsewhere in the window the key is the window's command.
    list->CommitCellEditor();
    // With the focus on this button the same key must fire once. That proves the shortcut works,
    // so the zero above was the timetable's doing.
    auto* other = new QPushButton(QStringLiteral("Insert"), &window);
    window.layout()->addWidget(other);
    other->show();
    other->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
}

// The focus shows: a frame round the current cell while the list has it.
TEST_F(TimetableListTest, TheCurrentCellIsFramedWhileTheListHasTheFocus) {
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    // Looks along the top edge of row 2, column 1 and calls it framed when more than half of its
    // pixels have the highlight colour.
    const auto framed = [&] {
        const QRect cell = CellRect(2, 1);
        const QImage image = list->viewport()->grab().toImage();
        int count = 0;
        for (int x = cell.left(); x <= cell.right(); ++x) count += image.pixelColor(x, cell.top()) == highlight;
        return count > cell.width() / 2;
    };
    // Without a selection and with NoUpdate no row is selected, so a selected row's background
    // cannot be mistaken for the frame.
    list->clearSelection();
    list->setCurrentCell(2, 1, QItemSelectionModel::NoUpdate);
    // Gives the focus to the window itself, which takes it away from the list.
    window.setFocus();
    EXPECT_FALSE(framed());
    list->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(framed());
}

TEST_F(TimetableListTest, DownInTheLastRowAppendsARowOfZeroTimes) {
    // The new time must be stored in row 2 before the editor goes on to the added row, where it
    // stays in the same column.
    list->EditCell(2, 1)->SetTimeText("00:03:00.00");
    Key(Qt::Key_Down);
    ASSERT_EQ(list->RowCount(), 4);
    EXPECT_EQ(list->CellText(2, 1), "00:03:00.00");
    EXPECT_EQ(list->CellText(3, 0), "00:00:00.00");
    EXPECT_EQ(list->CellText(3, 1), "00:00:00.00");
    EXPECT_EQ(Editor(), "3,1");
    EXPECT_EQ(list->CellEditor()->GetTimeText(), "00:00:00.00");
}

TEST_F(TimetableListTest, ADoubleClickOnACellEditsTheFieldUnderThePointer) {
    // Through the window, as the user clicks: the first click opens the
    // editor, the second lands in its hours field as a double click.
    const QRect cell = CellRect(1, 0);
    // Sent to the native window, so that Qt finds the widget under the pointer for each press.
    // Sent to the viewport, the second click would miss the editor that the first one had just
    // opened. Eight pixels from the cell's left edge is inside the hours field.
    const QPoint point = list->viewport()->mapTo(&window, QPoint(cell.left() + 8, cell.center().y()));
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, point);
    CTimetableCellEditor* editor = list->CellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Editor(), "1,0");
    CTimeEntryField& hours = editor->Field(0);
    EXPECT_EQ(Focus(), &hours);
    EXPECT_EQ(hours.selectedText(), "00");

    // The two digits replace the selected "00", and the completed field passes the focus to the
    // minutes. Moving between its own fields must not close the editor.
    QTest::keyClick(Focus(), '1');
    QTest::keyClick(Focus(), '2');
    EXPECT_EQ(Focus(), &editor->Field(1));
    EXPECT_EQ(list->CellEditor(), editor);
    ClickCell(2, 0);
    EXPECT_EQ(list->CellText(1, 0), "12:01:00.00");
    EXPECT_EQ(Editor(), "2,0");
}

TEST_F(TimetableListTest, CharactersTypedAtTheEditorStoreOrWidenIt) {
    // Forty pixels is too narrow for the whole time, which leaves room for the widening checked
    // below.
    list->setColumnWidth(0, 40);
    CTimetableCellEditor* editor = list->EditCell(1, 0);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->width(), 40);
    editor->SetTimeText("00:09:00.00");
    QTest::keyClick(Focus(), 'q');
    EXPECT_EQ(list->CellText(1, 0), "00:09:00.00");
    EXPECT_EQ(list->CellEditor(), editor) << "q stores and stays open";

    // Any other character widens a narrow editor to the text it opened with.
    QTest::keyClick(Focus(), 'x');
    // The width is measured on 00:01:00.00, the text the editor opened with, and not on the
    // 00:09:00.00 set since. Five pixels are added, and the result is cut off at the viewport's
    // right edge.
    const int wanted = QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("00:01:00.00")) + 5;
    EXPECT_EQ(editor->width(), std::min(wanted, list->viewport()->width() - editor->x()));
    EXPECT_GT(editor->width(), 40);
    // Neither letter changes the time in the editor.
    EXPECT_EQ(editor->GetTimeText(), "00:09:00.00");
}

TEST_F(TimetableListTest, ScrollingClosesAnEditorThatHasTheFocus) {
    list->EditCell(0, 1)->SetTimeText("00:00:25.00");
    // Scrolls through the bar's own action, so the editor still has the focus when the view moves.
    // It must store its text and close, and the focus returns to the list.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Editor(), "none");
    EXPECT_EQ(Focus(), list);
    EXPECT_EQ(list->CellText(0, 1), "00:00:25.00");
}

TEST_F(TimetableListTest, AnEditorIsOnlyOpenedOnAnExistingCellOfUsableWidth) {
    CTimetableCellEditor* open = list->EditCell(0, 0);
    ASSERT_NE(open, nullptr);
    // The header would otherwise hold the column at its minimum width and not let it shrink to 4
    // pixels.
    list->horizontalHeader()->setMinimumSectionSize(0);
    list->setColumnWidth(1, 4);
    // In turn: a column that does not exist, the column that is now too narrow, and a row before
    // the first and one after the last.
    const std::pair<int, int> refused[] = {{0, 2}, {0, 1}, {-1, 0}, {5, 0}};
    for (const auto& [row, column] : refused) {
        EXPECT_EQ(list->EditCell(row, column), nullptr) << row << "," << column;
        // A refused request has no side effects: the editor already open stays open, and no row is
        // added for row 5.
        EXPECT_EQ(list->CellEditor(), open);
    }
    EXPECT_EQ(list->RowCount(), 3);

    open->SetTimeText("00:00:11.00");
    list->CommitCellEditor();
    EXPECT_EQ(Editor(), "none");
    EXPECT_EQ(list->CellText(0, 0), "00:00:11.00");
}

// The times all have the same number of digits, so sorting them as text gives the order of time.
TEST_F(TimetableListTest, SortingMovesWholeRowsByTheirStartText) {
    Fill({{"00:01:00.00", "00:01:10.00"}, {"00:00:30.00", "00:00:40.00"}, {"00:00:45.00", "00:00:50.00"}});
    list->selectRow(0);
    // The arguments are the column, ascending or not, and the first and last row to sort; with -1
    // as the last row, all three rows take part.
    ASSERT_TRUE(list->SortRowsByText(0, true, 0, -1));
    const char* ascending[][2] = {{"00:00:30.00", "00:00:40.00"},
                                  {"00:00:45.00", "00:00:50.00"},
                                  {"00:01:00.00", "00:01:10.00"}};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->CellText(row, 0), ascending[row][0]) << row;
        EXPECT_EQ(list->CellText(row, 1), ascending[row][1]) << row;
    }
    // The selected row held 00:01:00.00, the latest start, so it moves from row 0 to row 2.
    EXPECT_EQ(list->FirstSelectedRow(), 2) << "the selection moves with its row";

    // Descending by stop time, with the last row given outright: 01:10, 00:50, 00:40, so the row
    // starting at 00:01:00.00 is on top again.
    ASSERT_TRUE(list->SortRowsByText(1, false, 0, 2));
    EXPECT_EQ(list->CellText(0, 0), "00:01:00.00");
    EXPECT_EQ(list->CellText(2, 1), "00:00:40.00");

    // Sorting reports false when there is nothing it can do: for a column that does not exist, a
    // single row or an empty list.
    EXPECT_FALSE(list->SortRowsByText(2, true, 0, -1));
    Fill({{"00:00:09.00", "00:00:10.00"}});
    EXPECT_FALSE(list->SortRowsByText(0, true, 0, -1));
    Fill({});
    EXPECT_FALSE(list->SortRowsByText(0, true, 0, -1));
    // With no rows there is no selection, which is reported as -1.
    EXPECT_EQ(list->FirstSelectedRow(), -1);
}

}  // namespace

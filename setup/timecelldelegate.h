#pragma once

#include <QStyledItemDelegate>

class CTimetableCellEditor;
class CTimetableList;
class QKeyEvent;
class UiServices;

// The delegate of the timetable list's cells: each cell is edited in a time
// editor (CTimetableCellEditor) laid exactly over it, which takes the cell's
// text and gives its own back. The delegate watches the editor's keys and
// ends or moves the editing through the view: Return stores and closes,
// Escape closes, Tab and Shift+Tab close towards the next or previous cell
// (and stay where there is none), Up, Down, Ctrl+Home, Ctrl+End, Page Up and
// Page Down (on release) open the editor on another row of the column, "q"
// stores and stays. The focus leaving the editor stores and closes it.
class CTimeCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    CTimeCellDelegate(UiServices& ui, CTimetableList& list);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // True for the keys taken from the editor.
    bool KeyPressed(CTimetableCellEditor& editor, const QKeyEvent& key);
    bool KeyReleased(const CTimetableCellEditor& editor, const QKeyEvent& key);
    // The editor that reported its focus loss stores its text and closes.
    void StoreAndClose();

    UiServices& m_ui;
    CTimetableList& m_list;
};

#pragma once

#include <string>

#include "setup/timeentry.h"

class CTimetableList;

// The in-place editor of one cell of the timetable list: a time control over
// the cell that takes the keyboard focus itself when it opens. It closes when
// the focus leaves it and its fields, writing its time text back into the
// cell (except after Escape). Return stores and closes it; digits typed at
// it go into its hours field; Ctrl+A is its own, no window's command; its
// other keys move it from cell to cell. It deletes itself once closed; the
// list only remembers it while it is open.
class CTimetableCellEditor : public CTimeEntry {
    Q_OBJECT

public:
    // Opens over rect (in the list's viewport), shown and focused.
    CTimetableCellEditor(UiServices& ui, CTimetableList& list, int item, int subItem, const std::string& initText,
               const QRect& rect);

    int Item() const { return m_nItem; }
    int SubItem() const { return m_nSubItem; }

    // The editor's time text goes into its cell.
    void StoreCellText();
    // Closes the editor, writing its text back first when store is set; the
    // focus, if it was inside the editor, goes to the list.
    void CloseEditor(bool store);

    void OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field) override;
    void OnFieldFocusLost(const CTimeEntryField& field) override;

protected:
    // Tab and Shift+Tab move the editor, not the focus; Ctrl+A stays with it.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void OpenAt(int row, int column);
    // Tab (forward) or Shift+Tab: the next or previous cell.
    void Advance(bool forward);
    // Gives the list the focus, which closes the editor.
    void Leave(bool store);
    void WidenToInitText();

    CTimetableList* m_pList;
    int m_nItem;
    int m_nSubItem;
    std::string m_strInitText;
    bool m_bEscape = false;
    bool m_bClosed = false;
};

#pragma once

#include "setup/numberfield.h"

class CTimeEntry;

// One of the four number fields of a time control. Digits and control
// characters are edited in, and a field that then holds two characters is
// complete; Tab, Enter, space and "." are not inserted but handed to the
// control, which moves on; any other character is refused with a beep.
// Escape is left to the control's parent (the cell editor drops its edit).
class CTimeEntryField : public CNumberField {
    Q_OBJECT

public:
    explicit CTimeEntryField(QWidget* parent = nullptr);

    void SetTimeCtrl(CTimeEntry* timeCtrl) { m_pTimeCtrl = timeCtrl; }
    void SetDigits(int digits) { m_nDigits = digits; }
    // How many characters typing and pasting may leave in the field; text
    // set by the program may be longer.
    void SetTextLimit(int limit);

protected:
    // Tab and Shift+Tab come to the field as characters, not as focus moves.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void FocusLost() override;

private:
    CTimeEntry* m_pTimeCtrl = nullptr;
};

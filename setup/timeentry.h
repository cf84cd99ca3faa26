#pragma once

#include <QFrame>
#include <array>
#include <string>

#include "model/timefield.h"
#include "setup/timeentryfield.h"

class UiServices;

// The time entry control: hours, minutes, seconds and hundredths in four
// number fields side by side, with ":", ":" and "." drawn between them. The
// fields clamp, step and complete by the rules of model/timefield.h; the
// control moves the focus from field to field and checks a completed field
// against its range unless it was made with kNoValidate. Tab leaves it for
// the next control of its window (a sub-window counts as one); a Tab coming
// in puts the focus into the hours field. While a field has the focus the
// control's frame is drawn in the highlight colour.
class CTimeEntry : public QFrame {
    Q_OBJECT

public:
    // Style bit: a completed field is not checked against its range.
    static constexpr int kNoValidate = 0x0001;

    explicit CTimeEntry(UiServices& ui, QWidget* parent = nullptr, int style = 0);

    // The time in the four fields, each zero-padded to two digits.
    void SetTime(int ms);
    // The fields read back as they stand, unchecked.
    int GetTime() const;
    // The four field texts exactly as they stand, joined as HH:MM:SS.cc.
    std::string GetTimeText() const;
    // Characters 0-1, 3-4, 6-7 and 9-10 of text into the four fields.
    void SetTimeText(const std::string& text);
    // The hours field takes the focus with its whole text selected.
    void FocusFirstField();

    // The checked read: true with the four numbers when all fields are valid;
    // otherwise nBadField names the first bad field, which takes the focus
    // with its text selected, after a message when showMessage is set.
    bool GetFields(STimeFields& fields, bool showMessage);
    // Each field shows its number printed plainly.
    void SetFields(const STimeFields& fields);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    // The fields' font; the separators keep the control's own font.
    void SetFieldFont(const QFont& font);
    bool NoValidate() const { return m_bNoValidate; }

    CTimeEntryField& Field(int index) { return m_Fields[index]; }
    const CTimeEntryField& Field(int index) const { return m_Fields[index]; }
    // The box in which separator k (0-2) is drawn.
    QRect SeparatorRect(int k) const { return m_rcSeparators[k]; }
    UiServices& Ui() const { return m_ui; }
    // Whether the keyboard focus is in the control or one of its fields.
    bool HasFocusWithin() const;

    // A navigation or completion character typed in a field.
    virtual void OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field);
    // A field has lost the focus and settled its text.
    virtual void OnFieldFocusLost(const CTimeEntryField& field);

Q_SIGNALS:
    // A field lost the focus; delivered queued, once the field has clamped
    // its text, so GetTime reads the settled value.
    void FieldFocusLost(int field);
    // Return was pressed in a field: the time typed is complete.
    void TimeEntered();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int IndexOf(const CTimeEntryField& field) const;
    void FocusField(int index);
    // The next tab stop of the window after (or before) this control, or null.
    QWidget* NextTabStop(bool forward) const;
    void ClickDefaultButton() const;
    QColor Background() const;
    void UpdateFieldLook();

    UiServices& m_ui;
    std::array<CTimeEntryField, kTimeFieldCount> m_Fields;
    std::array<QRect, kTimeFieldCount - 1> m_rcSeparators;
    bool m_bEnabled = true;
    bool m_bReadOnly = false;
    bool m_bNoValidate = false;
};

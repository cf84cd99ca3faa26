#include "setup/timeentryfield.h"

#include <QKeyEvent>
#include <QValidator>

#include "platform/uiservices.h"
#include "setup/timeentry.h"

namespace {

// Refuses an edit that would leave more than limit characters; whatever the
// program sets with setText is not checked.
class CTextLimit : public QValidator {
public:
    CTextLimit(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}

    State validate(QString& input, int&) const override {
        return input.size() <= m_limit ? Acceptable : Invalid;
    }

private:
    int m_limit;
};

// The character a key types, as the field's rules see it; -1 for keys that
// type none (arrows, Delete, Home, End, Escape, ...), which edit as usual.
int TypedChar(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return '\t';
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return '\r';
        case Qt::Key_Backspace:
            return '\b';
        case Qt::Key_Delete:
            return -1;
        default:
            break;
    }
    // Ctrl with a letter types its control character (Ctrl+V: 22, paste).
    if ((event.modifiers() & Qt::ControlModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z) {
        return event.key() - Qt::Key_A + 1;
    }
    const QList<uint> text = event.text().toUcs4();
    return text.isEmpty() ? -1 : int(text.front());
}

}  // namespace

CTimeEntryField::CTimeEntryField(QWidget* parent) : CNumberField(parent) {}

void CTimeEntryField::SetTextLimit(int limit) { setValidator(new CTextLimit(limit, this)); }

bool CTimeEntryField::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return CNumberField::event(event);
}

void CTimeEntryField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    const int c = TypedChar(*event);
    if (c < 0) {
        CNumberField::keyPressEvent(event);
        return;
    }
    switch (ClassifyTimeFieldChar(char32_t(c))) {
        case TimeFieldChar::Navigate:
            m_pTimeCtrl->OnChildChar(c, event->modifiers(), *this);
            break;
        case TimeFieldChar::Edit:
            CNumberField::keyPressEvent(event);
            if (IsTimeFieldComplete(text().toStdString())) {
                m_pTimeCtrl->OnChildChar(kCompletionChar, event->modifiers(), *this);
            }
            break;
        case TimeFieldChar::Refuse:
            m_pTimeCtrl->Ui().Beep();
            break;
    }
}

void CTimeEntryField::focusInEvent(QFocusEvent* event) {
    CNumberField::focusInEvent(event);
    m_pTimeCtrl->update();  // the control's frame shows where the focus is
}

void CTimeEntryField::FocusLost() {
    m_pTimeCtrl->update();
    m_pTimeCtrl->OnFieldFocusLost(*this);
}

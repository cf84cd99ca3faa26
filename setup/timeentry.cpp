/*
 * Joins a row of small number fields into one time input, with the separators painted between
 * them. The field texts are the time itself: setters write them and getters read them afresh, with
 * no second copy to keep in step. Characters a field hands over arrive in OnChildChar, which moves
 * the focus or reports the time as entered. resizeEvent places the fields and the separator boxes
 * that paintEvent later draws in, and the enabled and read-only flags together decide the
 * background.
 */
#include "setup/timeentry.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "platform/trace.h"
#include "platform/uiservices.h"

CTimeEntry::CTimeEntry(UiServices& ui, QWidget* parent, int style)
    : QFrame(parent), m_ui(ui), m_bNoValidate((style & kNoValidate) != 0) {
    m_bEnabled = isEnabled();  // a disabled parent makes the control disabled from the start
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // paintEvent fills every pixel: a field's caret blinking repaints the
    // control alone, not the group box and sub-window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Room beside the frame for the 2-pixel focus frame, which the fields must not cover.
    setContentsMargins(1, 1, 1, 1);
    setFocusPolicy(Qt::TabFocus);
    for (int i = 0; i < kTimeFieldCount; ++i) {
        // The fields are members as well as child widgets. Members are destroyed before the QFrame
        // base, so each has left its parent by the time the base deletes its remaining children.
        CTimeEntryField& field = m_Fields[i];
        field.setParent(this);
        field.setFrame(false);
        // Digits sit on the bottom edge, as the separators between them do.
        field.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // Fields are no tab stops: the control moves the focus between
        // them, and a field takes it itself when clicked.
        field.setFocusPolicy(Qt::NoFocus);
        field.SetTextLimit(TimeFieldTextLimit(i));
        field.SetTimeCtrl(this);
        field.SetDigits(kTimeFieldDigits);
        const NumberFieldBounds bounds = TimeFieldBounds(i);
        field.SetRange(bounds.max, bounds.min);
    }
    UpdateFieldLook();
}

// Emits no TimeEntered, so a slot that refuses a time can put the old one back without being
// called again.
void CTimeEntry::SetTime(int ms) {
    const TimeFieldTexts texts = TimeToFieldTexts(ms);
    for (int i = 0; i < kTimeFieldCount; ++i) m_Fields[i].setText(QString::fromStdString(texts[i]));
}

namespace {

TimeFieldTexts TextsOf(const std::array<CTimeEntryField, kTimeFieldCount>& fields) {
    TimeFieldTexts texts;
    for (int i = 0; i < kTimeFieldCount; ++i) texts[i] = fields[i].text().toStdString();
    return texts;
}

}  // namespace

// Counts what the fields hold at this moment, digits just typed into the focused field included.
int CTimeEntry::GetTime() const { return FieldTextsToTime(TextsOf(m_Fields)); }

std::string CTimeEntry::GetTimeText() const { return JoinFieldTexts(TextsOf(m_Fields)); }

void CTimeEntry::SetTimeText(const std::string& text) {
    const TimeFieldTexts texts = TimeTextToFieldTexts(text);
    for (int i = 0; i < kTimeFieldCount; ++i) m_Fields[i].setText(QString::fromStdString(texts[i]));
}

void CTimeEntry::FocusFirstField() { FocusField(kHoursField); }

bool CTimeEntry::GetFields(STimeFields& fields, bool showMessage) {
    int fault = 0;
    if (ReadTimeFields(TextsOf(m_Fields), fields, fault)) return true;
    if (showMessage) {
        m_ui.MessageBox(TimeFieldFaultMessage(fault), "Error", MessageButtons::Ok, MessageIcon::Warning);
    }
    // nBadField counts from 1, so 2 means index 1. The focus is set after the message box has
    // closed, and also when no message was asked for.
    FocusField(fields.nBadField - 1);
    return false;
}

void CTimeEntry::SetFields(const STimeFields& fields) {
    const TimeFieldTexts texts = TimeFieldsToTexts(fields);
    for (int i = 0; i < kTimeFieldCount; ++i) m_Fields[i].setText(QString::fromStdString(texts[i]));
}

void CTimeEntry::SetReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    for (CTimeEntryField& field : m_Fields) field.SetFieldReadOnly(readOnly);
    // Has to follow the change of m_bReadOnly, which Background() reads.
    UpdateFieldLook();
    update();
}

void CTimeEntry::SetFieldFont(const QFont& font) {
    for (CTimeEntryField& field : m_Fields) field.setFont(font);
}

void CTimeEntry::OnChildChar(int c, Qt::KeyboardModifiers modifiers, CTimeEntryField& field) {
    const int index = IndexOf(field);
    switch (c) {
        case '\t': {
            const bool forward = !(modifiers & Qt::ShiftModifier);
            if (QWidget* next = NextTabStop(forward)) {
                // The reason is passed on so that another control of this kind sees it was tabbed
                // into and goes to its first field.
                next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            break;
        }
        case '\r':
            // Emitted before the click, so a directly connected slot has dealt with the time
            // before the default button acts.
            Q_EMIT TimeEntered();
            ClickDefaultButton();
            break;
        case kCompletionChar: {
            const TimeFieldCompletion done =
                CompleteTimeField(index, field.text().toStdString(), !m_bNoValidate);
            // A field that cannot be completed keeps the focus, its text selected for retyping.
            if (!done.advance) {
                m_ui.MessageBox(done.message, "Error", MessageButtons::Ok, MessageIcon::Warning);
                FocusField(index);
                break;
            }
            // The last field leads round to the first: with four fields, (3 + 1) % 4 is 0.
            FocusField((index + 1) % kTimeFieldCount);
            break;
        }
        case ' ':
        case '.':
            // Moves on without the completion check made above.
            FocusField((index + 1) % kTimeFieldCount);
            break;
        default:
            Trace("Unexpected call to CTimeEntry::OnChildChar!\n");
            break;
    }
}

void CTimeEntry::OnFieldFocusLost(const CTimeEntryField& field) {
    const int index = IndexOf(field);
    // Queued, so listeners run after the field's focus-out handling has ended. With this as
    // context, the call is dropped if the control is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, index] { Q_EMIT FieldFocusLost(index); }, Qt::QueuedConnection);
}

bool CTimeEntry::HasFocusWithin() const {
    const QWidget* focus = QApplication::focusWidget();
    // focusWidget() is null when no widget of the application has the focus, which counts as
    // outside.
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

void CTimeEntry::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    // Tabbing in lands where the time is typed.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        FocusFirstField();
    } else {
        update();
    }
}

void CTimeEntry::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    // Also runs when the focus passes from the control to one of its fields; paintEvent then still
    // finds the focus within and keeps the frame.
    update();
}

void CTimeEntry::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    // The fields follow the control's enabled state by themselves.
    m_bEnabled = isEnabled();
    // Background() reads m_bEnabled, so the flag is updated before the fields are recoloured.
    UpdateFieldLook();
    update();
}

void CTimeEntry::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The separators are measured in the control's own font, not the fields'.
    const QFontMetrics metrics(font());
    const int colon = metrics.horizontalAdvance(QLatin1Char(':'));
    const int dot = metrics.horizontalAdvance(QLatin1Char('.'));
    const QRect client = contentsRect();
    // For example, 166 pixels with separators 4 wide leave 154, so each field gets 38. The fields
    // start 42 apart and the 2 pixels left over stay at the right edge.
    const int width = (client.width() - 2 * colon - dot) / kTimeFieldCount;
    for (int i = 0; i < kTimeFieldCount; ++i) {
        // In a very narrow control the width comes out negative and is held at 0.
        m_Fields[i].setGeometry(client.left() + i * (width + colon), client.top(), std::max(width, 0),
                                client.height());
    }
    // The dot's box is as wide as a colon's, so all fields keep one pitch.
    for (int k = 0; k < kTimeFieldCount - 1; ++k) {
        m_rcSeparators[k] =
            QRect(client.left() + width + k * (width + colon), client.top(), colon, client.height());
    }
}

void CTimeEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Background());
    drawFrame(&painter);
    if (HasFocusWithin()) {
        // The Active group keeps the frame's colour the same when the window is inactive.
        const QPen pen(palette().color(QPalette::Active, QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));  // the pen's 2 pixels along each edge
    }
    painter.setPen(palette().color(m_bEnabled ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    for (int k = 0; k < kTimeFieldCount - 1; ++k) {
        painter.drawText(m_rcSeparators[k], Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                         k < 2 ? QStringLiteral(":") : QStringLiteral("."));
    }
}

// Pointer distance from the first element; valid only for a field that lies in m_Fields.
int CTimeEntry::IndexOf(const CTimeEntryField& field) const { return int(&field - m_Fields.data()); }

void CTimeEntry::FocusField(int index) {
    // The fields' NoFocus policy bars Tab and clicks, not a direct setFocus().
    m_Fields[index].setFocus(Qt::OtherFocusReason);
    m_Fields[index].selectAll();
}

QWidget* CTimeEntry::NextTabStop(bool forward) const {
    // The focus goes round within the control's window: the sub-window of a
    // workspace, as Qt's own Tab does there, or else the top-level window.
    const QWidget* scope = window();
    for (const QWidget* p = parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget()) {
        if (p->windowType() == Qt::SubWindow) {
            scope = p;
            break;
        }
    }
    QWidget* w = const_cast<CTimeEntry*>(this);
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // Coming back to the start means nothing else can take the focus, and the caller leaves it
        // where it is.
        if (w == nullptr || w == this) return nullptr;
        // The control's own fields are passed over, so Tab in any field leaves the whole control.
        if (isAncestorOf(w) || !scope->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
    }
}

void CTimeEntry::ClickDefaultButton() const {
    if (parentWidget() == nullptr) return;
    // Searches everything below the parent, not just siblings, and clicks only the first enabled
    // default button. If there is none, Return has no effect beyond TimeEntered.
    for (QPushButton* button : parentWidget()->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isEnabled()) {
            button->click();
            return;
        }
    }
}

QColor CTimeEntry::Background() const {
    // The disabled look comes from the choice of role, not from the Disabled colour group.
    return palette().color(QPalette::Active,
                           m_bEnabled && !m_bReadOnly ? QPalette::Base : QPalette::Button);
}

void CTimeEntry::UpdateFieldLook() {
    const QColor background = Background();
    for (CTimeEntryField& field : m_Fields) {
        QPalette palette = field.palette();
        // Set for all colour groups, so a disabled or inactive field still matches the control
        // around it.
        palette.setColor(QPalette::All, QPalette::Base, background);
        field.setPalette(palette);
    }
}

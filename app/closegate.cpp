#include "closegate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "app/progressdialog.h"

CCloseGate::Nested::Nested(CCloseGate* gate) : m_gate(gate) {
    if (m_gate) m_gate->Enter();
}

CCloseGate::Nested::~Nested() {
    if (m_gate) m_gate->Leave();
}

CCloseGate::CCloseGate(QObject* parent) : QObject(parent) {}

CCloseGate::~CCloseGate() { Watch(false); }

bool CCloseGate::Busy() const { return m_nDepth > 0 || QApplication::activeModalWidget() != nullptr; }

void CCloseGate::WhenUnwound(std::function<void()> work) {
    if (m_held.empty() && !Busy()) {
        work();
        return;
    }
    m_held.push_back(std::move(work));
    Watch(true);
    Schedule();
}

void CCloseGate::EndDialogs() {
    if (m_held.empty()) return;  // nothing waits for them
    m_bEndingDialogs = true;
    Schedule();
}

void CCloseGate::Leave() {
    if (--m_nDepth == 0 && !m_held.empty()) Schedule();
}

void CCloseGate::Schedule() {
    if (m_bScheduled) return;
    m_bScheduled = true;
    // Queued: it runs from whichever event loop runs next, never from inside
    // the code that opened or closed a dialog.
    QMetaObject::invokeMethod(this, &CCloseGate::Continue, Qt::QueuedConnection);
}

void CCloseGate::Continue() {
    m_bScheduled = false;
    if (m_held.empty()) {
        Watch(false);
        return;
    }
    if (m_bEndingDialogs) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* progress = qobject_cast<CProgressDialog*>(modal)) {
                progress->SayProgramClosesAfter();
            } else {
                modal->close();  // as Escape or the close box: Cancel, No, or OK where it is the only button
            }
        }
    }
    // Otherwise again when a modal window shows or hides, or the last nested scope ends.
    if (Busy()) return;
    m_bEndingDialogs = false;
    Watch(false);
    std::vector<std::function<void()>> work;
    work.swap(m_held);
    for (auto& step : work) step();
}

void CCloseGate::Watch(bool on) {
    if (on == m_bWatching || !qApp) return;
    m_bWatching = on;
    if (on) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool CCloseGate::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        const auto* widget = static_cast<const QWidget*>(watched);
        if (widget->isWindow() && widget->isModal()) Schedule();
    }
    return QObject::eventFilter(watched, event);
}

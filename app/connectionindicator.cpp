/*
 * Turns each connection state into an icon and a tip, which Draw puts on the label and, once there
 * is one, on the tray icon. Show takes the state itself; ShowAnswering only refines Connected.
 * Both return early when nothing changes, so a tray message appears once per change and not once
 * per call. The tray icon comes later than the label and starts from what the label shows then.
 */
#include "connectionindicator.h"

#include <QIcon>
#include <QTimer>
#include <utility>

namespace {
constexpr int kIconSize = 16;

QIcon StateIcon(ConnectionState state) {
    switch (state) {
        case ConnectionState::Connected: return QIcon(QStringLiteral(":/icons/connected.svg"));
        case ConnectionState::Connecting: return QIcon(QStringLiteral(":/icons/connecting.svg"));
        case ConnectionState::Disconnected:
        case ConnectionState::Lost: break;
    }
    return QIcon(QStringLiteral(":/icons/disconnected.svg"));
}

// before matters only on reaching Connected: straight from Lost the tip says "again", while Lost,
// Connecting, Connected ends with the plain tip, because before is then Connecting.
const char* StateTip(ConnectionState state, ConnectionState before) {
    switch (state) {
        case ConnectionState::Connected:
            return before == ConnectionState::Lost ? CConnectionIndicator::kConnectedAgainTip
                                                   : CConnectionIndicator::kConnectedTip;
        case ConnectionState::Connecting: return CConnectionIndicator::kConnectingTip;
        case ConnectionState::Lost: return CConnectionIndicator::kLostTip;
        case ConnectionState::Disconnected: break;
    }
    return CConnectionIndicator::kDisconnectedTip;
}
}  // namespace

CConnectionIndicator::CConnectionIndicator(QWidget* parent) : QLabel(parent) {
    setContentsMargins(4, 0, 4, 0);
    m_state = ConnectionState::Connected;  // so that the first Show draws
    Show(ConnectionState::Disconnected);
    // With this as the timer's context, the call is dropped if the indicator is destroyed before
    // the event loop gets to it.
    QTimer::singleShot(0, this, [this] { AddTrayIcon(); });
}

void CConnectionIndicator::AddTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_tray = std::make_unique<QSystemTrayIcon>(m_icon);
    m_tray->setToolTip(toolTip());
    m_tray->show();
}

CConnectionIndicator::~CConnectionIndicator() {
    if (m_tray) m_tray->hide();
}

void CConnectionIndicator::Show(ConnectionState state) {
    if (state == m_state) return;
    const ConnectionState before = std::exchange(m_state, state);
    // A new connection answers until it is found silent.
    m_answering = true;
    const QIcon icon = StateIcon(state);
    Draw(icon, QString::fromUtf8(StateTip(state, before)));
    // Taken up again without anyone asking: said once, where it is seen.
    if (m_tray && before == ConnectionState::Lost && state == ConnectionState::Connected) {
        // Draw has already set the new tip, so toolTip() gives the message the "again" text.
        m_tray->showMessage(QStringLiteral("Vantor-4"), toolTip(), icon);
    }
}

void CConnectionIndicator::ShowAnswering(bool answering) {
    // Without a connection the report is dropped and m_answering keeps its value; Show sets it
    // back to true at the next change of state.
    if (answering == m_answering || m_state != ConnectionState::Connected) return;
    m_answering = answering;
    if (answering) {
        Draw(StateIcon(ConnectionState::Connected), QString::fromUtf8(kConnectedTip));
        return;
    }
    // Silence borrows the connecting icon, but m_state stays Connected, so Connected() still
    // returns true.
    const QIcon icon(QStringLiteral(":/icons/connecting.svg"));
    Draw(icon, QString::fromUtf8(kNotAnsweringTip));
    if (m_tray) m_tray->showMessage(QStringLiteral("Vantor-4"), toolTip(), icon);
}

void CConnectionIndicator::Draw(const QIcon& icon, const QString& tip) {
    m_icon = icon;
    setPixmap(icon.pixmap(kIconSize, kIconSize));
    setToolTip(tip);
    setAccessibleName(tip);
    if (m_tray) {
        m_tray->setIcon(icon);
        m_tray->setToolTip(tip);
    }
}

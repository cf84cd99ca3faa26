#include "connectionindicator.h"

#include <QIcon>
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
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->show();
    }
    m_state = ConnectionState::Connected;  // so that the first Show draws
    Show(ConnectionState::Disconnected);
}

CConnectionIndicator::~CConnectionIndicator() {
    if (m_tray) m_tray->hide();
}

void CConnectionIndicator::Show(ConnectionState state) {
    if (state == m_state) return;
    const ConnectionState before = std::exchange(m_state, state);
    const QIcon icon = StateIcon(state);
    const QString tip = QString::fromUtf8(StateTip(state, before));
    setPixmap(icon.pixmap(kIconSize, kIconSize));
    setToolTip(tip);
    setAccessibleName(tip);
    if (m_tray) {
        m_tray->setIcon(icon);
        m_tray->setToolTip(tip);
        // Taken up again without anyone asking: said once, where it is seen.
        if (before == ConnectionState::Lost && state == ConnectionState::Connected) {
            m_tray->showMessage(QStringLiteral("Vantor-4"), tip, icon);
        }
    }
}

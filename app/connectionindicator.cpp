#include "connectionindicator.h"

#include <QIcon>

namespace {
constexpr int kIconSize = 16;

QIcon StateIcon(bool connected) {
    return QIcon(connected ? QStringLiteral(":/icons/connected.svg") : QStringLiteral(":/icons/disconnected.svg"));
}
}  // namespace

CConnectionIndicator::CConnectionIndicator(QWidget* parent) : QLabel(parent) {
    setContentsMargins(4, 0, 4, 0);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->show();
    }
    m_bConnected = true;  // so that the first Show draws
    Show(false);
}

CConnectionIndicator::~CConnectionIndicator() {
    if (m_tray) m_tray->hide();
}

void CConnectionIndicator::Show(bool connected) {
    if (connected == m_bConnected) return;
    m_bConnected = connected;
    const QIcon icon = StateIcon(connected);
    const QString tip = QString::fromUtf8(connected ? kConnectedTip : kDisconnectedTip);
    setPixmap(icon.pixmap(kIconSize, kIconSize));
    setToolTip(tip);
    setAccessibleName(tip);
    if (m_tray) {
        m_tray->setIcon(icon);
        m_tray->setToolTip(tip);
    }
}

#pragma once

#include <QLabel>
#include <QSystemTrayIcon>
#include <memory>

// Shows whether the controller is connected: an icon with its tip at the
// right of the status bar, and the same icon in the desktop's tray where
// there is one. Starts as not connected.
class CConnectionIndicator : public QLabel {
    Q_OBJECT

public:
    static constexpr const char* kConnectedTip = "Vantor-4 Connected";
    static constexpr const char* kDisconnectedTip = "Vantor-4 Disconnected";

    explicit CConnectionIndicator(QWidget* parent = nullptr);
    ~CConnectionIndicator() override;

    void Show(bool connected);
    bool Connected() const { return m_bConnected; }
    // The tray icon, or nullptr where the desktop has no tray.
    QSystemTrayIcon* TrayIcon() const { return m_tray.get(); }

private:
    bool m_bConnected = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

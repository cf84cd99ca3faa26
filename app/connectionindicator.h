#pragma once

#include <QLabel>
#include <QSystemTrayIcon>
#include <memory>

#include "run/connection.h"

// Shows where the connection to the controller stands: an icon with its tip
// at the right of the status bar, and the same icon in the desktop's tray
// where there is one (looked for once the event loop runs, since asking may
// wait on the desktop's session bus). Starts as not connected.
class CConnectionIndicator : public QLabel {
    Q_OBJECT

public:
    static constexpr const char* kConnectedTip = "Vantor-4 Connected";
    static constexpr const char* kConnectedAgainTip = "Vantor-4 Connected again";
    static constexpr const char* kConnectingTip = "Connecting to Vantor-4...";
    static constexpr const char* kDisconnectedTip = "Vantor-4 Disconnected";
    static constexpr const char* kLostTip = "Vantor-4 Disconnected: connects again when plugged back in";
    static constexpr const char* kNotAnsweringTip =
        "Vantor-4 Connected but not answering: nothing has come from it for half a second";

    explicit CConnectionIndicator(QWidget* parent = nullptr);
    ~CConnectionIndicator() override;

    void Show(ConnectionState state);
    // Whether the connected controller answers; shown while connected.
    void ShowAnswering(bool answering);
    bool Answering() const { return m_answering; }
    ConnectionState State() const { return m_state; }
    bool Connected() const { return m_state == ConnectionState::Connected; }
    // The tray icon, or nullptr where the desktop has no tray.
    QSystemTrayIcon* TrayIcon() const { return m_tray.get(); }

private:
    void Draw(const QIcon& icon, const QString& tip);
    // Puts the icon shown now into the desktop's tray, if it has one.
    void AddTrayIcon();

    ConnectionState m_state = ConnectionState::Disconnected;
    bool m_answering = true;
    QIcon m_icon;  // the icon shown now
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

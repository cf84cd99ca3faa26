#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "remote/controlserver.h"
#include "remote/remoterig.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// How the remote interface stands, as the Remote Control dialog shows it.
struct RemoteControlState {
    std::string events;   // the endpoints in use (defaults filled in)
    std::string control;
    bool eventsListening = false;
    bool controlListening = false;
    std::vector<std::string> problems;
    std::string bridge;  // what the TTL bridge knows of its peer; empty while the interface is not started
    std::vector<RemoteLogEntry> recent;
    std::string publicKey;  // empty until a tcp endpoint has made the key pair
    std::string allowList;  // the allow-list file's path
};

// Operation > Remote Control...: the endpoints of the event stream, the
// control socket and the TTL bridge (an empty field: the default, or no
// bridge), whether each is listening, what the bridge knows of its peer, the
// program's public key for tcp clients, and the last commands received,
// refreshed while it is open. OK refuses an endpoint without its transport,
// saying why in the dialog.
class CRemoteControlDialog : public QDialog {
    Q_OBJECT

public:
    CRemoteControlDialog(const RemoteOptions& options, std::function<RemoteControlState()> state,
                         QWidget* parent = nullptr);

    // The options as edited.
    RemoteOptions Choice() const;
    // Closes with OK only when every endpoint names its transport.
    void accept() override;

private:
    void Refresh();

    RemoteOptions m_options;
    std::function<RemoteControlState()> m_state;
    QCheckBox* m_enabled;
    QLineEdit* m_events;
    QLineEdit* m_control;
    QLineEdit* m_bridge;
    QLabel* m_eventsState;
    QLabel* m_controlState;
    QLabel* m_bridgeState;
    QLabel* m_problems;
    QLabel* m_refusal;  // why OK did not close the dialog
    QLabel* m_key;
    QLabel* m_allowList;
    QTableWidget* m_recent;
};

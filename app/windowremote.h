#pragma once

#include <QObject>
#include <memory>

#include "app/remotecontroldialog.h"
#include "remote/remoterig.h"

class CMainWindow;
class CApplication;
class CWindowRigCommands;

// The window's side of the core's remote interface (the event stream, the
// control socket and the TTL bridge). Commands from the control
// socket are carried out on the window's thread through the window's own
// commands, offered as the window offers them; a command that would meet a
// dialog is refused instead. Endpoints in use by another program are said
// once, in the window's notice bar, and left off; so is what the TTL bridge
// finds later, during a run as often as not.
class CWindowRemote : public QObject {
    Q_OBJECT

public:
    CWindowRemote(CApplication& app, CMainWindow& frame);
    ~CWindowRemote() override;

    // Starts the interface with these options, or again with new ones.
    void Start(const RemoteOptions& options);
    // The options in use; the stored ones before the first start.
    RemoteOptions Options() const;
    // How the interface stands, as the Remote Control dialog shows it.
    RemoteControlState State() const;

    // Reads the allow-list of the tcp endpoints again (SIGHUP); says how it went.
    void ReloadAllowList();

private:
    CApplication& m_app;
    CMainWindow& m_frame;
    // What the core's control socket carries out; the socket is closed before they go.
    std::unique_ptr<CWindowRigCommands> m_commands;
};

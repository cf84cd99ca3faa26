#pragma once

#include <QObject>
#include <memory>

#include "app/remotecontroldialog.h"
#include "remote/remoterig.h"
#include "run/runstate.h"

class CMainWindow;
class CApplication;
class CWindowRigCommands;

// The window's remote interface: the event stream, the control socket and
// the TTL bridge over the window's run engine. Commands from the control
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

    // The rig's status as the window shows it, published when it changed.
    void UpdateStatus();
    // Reads the allow-list of the tcp endpoints again (SIGHUP); says how it went.
    void ReloadAllowList();
    // The run engine's state, on the window's thread.
    void OnRunStateChanged(RunState state);

private:
    CApplication& m_app;
    CMainWindow& m_frame;
    std::unique_ptr<CWindowRigCommands> m_commands;
    std::unique_ptr<CRemoteRig> m_rig;  // goes before the commands it calls
};

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/controlserver.h"

class CControlServer;
class CEventPublisher;
class CRemoteDispatcher;
class CRigCommands;
class CRigPublisher;
class CRunEngine;
class CTtlBridge;

// Where the program's remote interface listens, and whether at all.
struct RemoteOptions {
    bool enabled = true;
    std::string events;     // the event stream's endpoint; empty: ipc in the default folder
    std::string control;    // the control socket's endpoint; empty: ipc in the default folder
    std::string ttlBridge;  // an acquisition program's REP endpoint; empty: no bridge
    std::filesystem::path configFolder;  // the keys and the allow-list; empty: the default
};

// Where the keys and the allow-list of these options are: the folder given, or the default one.
std::filesystem::path ConfigFolderOf(const RemoteOptions& options);

// The program's remote interface over its run engine: the event stream, the
// control socket (its commands carried out on the owner's thread) and the
// TTL bridge. An endpoint that cannot be opened (in use by another program,
// a tcp endpoint without an allow-list) is left off and said in Problems;
// the program goes on without it.
class CRemoteRig {
public:
    // wakeOwner: called on the control socket's thread when a command waits;
    // the owner answers with RunPending on its own thread. tell: a problem
    // found later (a bridge peer that does not answer), on any thread.
    CRemoteRig(CRunEngine& engine, RemoteOptions options, std::function<void()> wakeOwner,
               std::function<void(const std::string&)> tell);
    ~CRemoteRig();
    CRemoteRig(const CRemoteRig&) = delete;
    CRemoteRig& operator=(const CRemoteRig&) = delete;

    const RemoteOptions& Options() const { return m_options; }
    CRigPublisher& Publisher() { return *m_rigPublisher; }

    // How long after its receipt a command may wait for the owner to begin
    // it when its client gives no time of its own.
    static constexpr std::chrono::milliseconds kCommandDeadline{1000};

    // Opens the control socket; its commands go to commands, which must
    // outlive this object or the next StartControl. status is answered on
    // the socket's thread, and an open of what is not an experiment file is
    // refused there; the others are carried out on the owner's thread if it
    // begins them in time (deadline, or the client's own).
    void StartControl(CRigCommands& commands, std::chrono::milliseconds deadline = kCommandDeadline);
    // Closes the control socket; no command is carried out after this returns.
    void StopControl();
    // The owner's thread: carries out the commands waiting, drops the late ones.
    void RunPending();
    // The owner's loop: waits until a command waits, at most timeout.
    bool WaitPending(std::chrono::milliseconds timeout);

    // The endpoints as used (defaults filled in), and whether each is open.
    std::string EventsEndpoint() const;
    std::string ControlEndpoint() const;
    bool EventsListening() const { return m_publisher != nullptr; }
    bool ControlListening() const { return m_control != nullptr; }
    // What could not be opened, one line each.
    const std::vector<std::string>& Problems() const { return m_problems; }
    // What the TTL bridge knows of its peer, in one line; "TTL bridge: not
    // set" without one.
    std::string BridgeStatus() const;
    std::vector<RemoteLogEntry> RecentCommands() const;

    // Reads the allow-list (remote-clients in the configuration folder) again
    // and lists its clients for the open tcp endpoints, without closing them:
    // each client's next handshake is judged by the new list. "" when done or
    // when no tcp endpoint is open; else why not (the file missing, or a line
    // that is not a key), and the clients admitted stay as they were.
    std::string ReloadAllowList();

private:
    RemoteOptions m_options;
    std::vector<std::string> m_problems;
    std::unique_ptr<CEventPublisher> m_publisher;
    std::unique_ptr<class CNullEventSink> m_nowhere;  // the sink while the stream is off
    std::unique_ptr<CRigPublisher> m_rigPublisher;
    std::unique_ptr<CTtlBridge> m_bridge;
    std::unique_ptr<CRemoteDispatcher> m_dispatcher;
    std::unique_ptr<CControlServer> m_control;  // goes first: its thread calls the dispatcher
};

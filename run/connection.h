#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/commandstate.h"

class CControllerLink;
class CRunEngine;
class UiServices;

// Where the connection to the controller stands, as the indicator shows it.
enum class ConnectionState {
    Disconnected,
    Connecting,  // the probes and the open are under way
    Connected,
    Lost,        // it went away; it is probed for now and then, and taken up again when back
};

// Connect Device and Disconnect Device, and a controller lost and found
// again, for the main window, which shows where it stands through the
// indicator (the status-bar and tray icon). A controller is connected
// while the state is Connected; this is the program's one place for it.
//
// The probes and opens run on a thread of their own; their results, and the
// link's lost device, are handed to the window's thread through post, where
// everything else here runs.
class CConnection {
public:
    // Runs a call later on the window's thread (the window queues it to itself).
    using Post = std::function<void(std::function<void()>)>;
    // Opening the controller is tried this many times before the user is asked.
    static constexpr int kProbeAttempts = 10;
    // While lost, the controller is looked for this often.
    static constexpr std::chrono::milliseconds kReconnectInterval{500};

    // indicator: told each change of the state. answering: told, on the
    // window's thread, when the connected controller stops answering and
    // when it answers again (the run's record is told at once).
    CConnection(CControllerLink& link, CRunEngine& engine, UiServices& ui, Post post,
                std::function<void(ConnectionState)> indicator, std::function<void(bool)> answering = {});
    ~CConnection();  // waits for a probe under way
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Starts probing for the controller and opening it; the retry question
    // comes when that failed. Connected already: says so. A connect under
    // way goes on.
    void OnConnectDevice();
    // Opens the controller at once, on the owner's thread, without probes or
    // questions (a command-line run, which ends without one); whether it did.
    bool OpenNow();
    // Closes the controller and ends a connect or a search for a lost one.
    // A run in progress goes on without it.
    void OnDisconnectDevice();

    ConnectionState State() const { return m_state; }
    bool IsConnected() const;
    CommandState OnUpdateConnectDevice() const;
    CommandState OnUpdateDisconnectDevice() const { return {true, {}}; }

private:
    enum class Job { None, Connect, Reconnect };

    // The probing thread's loop.
    void ProbeLoop();
    // The ten probes, then the open; false when the controller cannot be
    // opened or the job was replaced on the way.
    bool ConnectProbes(std::uint64_t job);
    // Hands the thread a new job (None: stop what it does); what it still
    // finds for an older one is let go.
    void Request(Job job);
    bool Current(std::uint64_t job) const { return m_job == job; }

    // On the window's thread: a job's result, and the link's lost device.
    void ConnectFinished(std::uint64_t job, bool opened, int busyPid);
    void Reconnected(std::uint64_t job);
    void OnLost();
    void SetState(ConnectionState state);
    // The retry question, naming the program that holds the controller.
    static std::string CannotConnectText(int busyPid);

    CControllerLink& m_link;
    CRunEngine& m_engine;
    UiServices& m_ui;
    Post m_post;
    std::function<void(ConnectionState)> m_indicator;
    std::function<void(bool)> m_answering;
    std::atomic<ConnectionState> m_state{ConnectionState::Disconnected};

    std::mutex m_mutex;  // m_nextJob, m_stop; a leaf
    std::condition_variable m_wake;
    Job m_nextJob = Job::None;
    bool m_stop = false;
    std::atomic<std::uint64_t> m_job{0};  // the number of the job asked for last
    std::thread m_thread;
};

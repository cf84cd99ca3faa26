#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "remote/eventsink.h"
#include "run/runstate.h"

class CRunEngine;
class CExperimentRun;
struct DownloadNews;
struct RecordNews;

// What the stream says of the rig apart from the run, as the program that
// owns the experiment knows it (taken on that program's thread).
struct RigStatus {
    bool connected = false;
    int mode = 0;                // a ControllerMode
    std::string experimentPath;  // empty: none open, or never saved
    bool modified = false;
    int experimentTimeMs = 0;
    bool answering = false;      // connected, and its input reports come
};
// The rig with this experiment's run open (nullptr: none), on this engine's
// controller, connected or not.
RigStatus RigStatusOf(const CExperimentRun* run, const CRunEngine& engine, bool connected);

// What the TTL bridge says of its peer, as the stream and status give it.
struct RigBridge {
    std::string state = "off";  // "ok", "slow", "silent", "off"
    std::uint64_t dropped = 0;  // valve changes dropped as too late
    std::string endpoint;       // empty: no bridge
};

// Publishes the rig on an event sink: every valve-state report of a run
// (from the run record's own moment, with its run id, tick and offset_us),
// the run's start, pause, resume and end, marks, downloads, the mode and
// the connection when they change, and a heartbeat once a second. Attaches
// to the engine's recorder and download news when made, and detaches when
// it goes.
class CRigPublisher {
public:
    // heartbeat: the time between two "hb" messages.
    CRigPublisher(CEventSink& sink, CRunEngine& engine,
                  std::chrono::milliseconds heartbeat = std::chrono::seconds(1));
    ~CRigPublisher();
    CRigPublisher(const CRigPublisher&) = delete;
    CRigPublisher& operator=(const CRigPublisher&) = delete;

    // The owner's thread: the rig as it stands now; "mode" and "connection"
    // (connected, answering) are published when they differ from the last
    // status (the first status publishes both), and "mode" also when
    // modeSent says the controller was just told its mode again.
    void SetStatus(const RigStatus& status, bool modeSent = false);
    RigStatus Status() const;
    // The TTL bridge's state changed (any thread): published as "bridge".
    void SetBridge(const RigBridge& bridge);
    RigBridge Bridge() const;
    // The owner's thread, from the engine's state listener: "paused", "resumed".
    void RunStateChanged(RunState state);
    // A client's mark: a mark line in the record of a run under way, and
    // published; whether it went into a run's record.
    bool Mark(const std::string& text);
    // Told of each valve-state report of a run (the TTL bridge), on the
    // recorder's thread; previous is the state's complement when the valves
    // were not known before it (a controller opened since it was last told),
    // so that every channel counts as changed. Once this returns, a call of
    // the listener it replaces has returned too.
    void SetValveListener(std::function<void(std::uint8_t previous, std::uint8_t state)> listener);

private:
    void OnRecordNews(const RecordNews& news);
    void OnDownloadNews(const DownloadNews& news);
    void Heartbeat();

    CEventSink& m_sink;
    CRunEngine& m_engine;
    const std::chrono::milliseconds m_heartbeatPeriod;

    // Taken before none but the engine's leaf locks; messages are published
    // after it is let go.
    mutable std::mutex m_mutex;
    RigStatus m_status;
    bool m_statusSet = false;
    RigBridge m_bridge;
    RunState m_runState = RunState::Idle;  // as RunStateChanged last told it
    // The run the recorder told of last: its id, its channels' drugs and
    // the valve state last sent; open from its header to its end line.
    std::string m_runId;
    std::array<std::string, 8> m_drugs;
    std::uint8_t m_valves = 0;
    bool m_valvesKnown = true;  // false until the run's first state, when the header says so
    bool m_runOpen = false;
    int m_downloadTenth = 0;  // the tenths of the download's reports told
    bool m_ending = false;
    std::condition_variable m_wake;

    std::mutex m_valveListenerMutex;
    std::function<void(std::uint8_t, std::uint8_t)> m_valveListener;  // under m_valveListenerMutex

    std::thread m_heartbeat;  // last: started once everything above is made
};

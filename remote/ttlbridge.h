#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "remote/wakeup.h"

class CRemoteContext;

// How the bridge stands with its peer.
struct TtlBridgeHealth {
    enum class State {
        Ok,      // the last message was answered in time, or none was answered yet
        Slow,    // an answer took, or the one awaited is taking, too long
        Silent,  // nothing answered for a long while: the socket was replaced
        Off,     // the endpoint cannot be used: nothing is sent
    } state = State::Ok;
    std::uint64_t dropped = 0;  // changes dropped so far, not handed over in time
};

// "ok", "slow", "silent", "off".
const char* TtlBridgeStateName(TtlBridgeHealth::State state);

struct TtlBridgeTimings {
    // A change not handed to the peer by then is dropped: the peer stamps a
    // change when it arrives, so a late one would be recorded at the wrong time.
    std::chrono::milliseconds staleAfter{1000};
    // An answer that takes longer makes the bridge slow.
    std::chrono::milliseconds slowAfter{1000};
    // Nothing answered for this long: silent, and the socket is replaced so
    // that a peer that restarts is reached again.
    std::chrono::milliseconds silentAfter{5000};
    // Drops alone are reported through healthChanged at most this often.
    std::chrono::milliseconds dropReportEvery{1000};
};

// Tells an acquisition program each valve change as a network event:
// "TTL Line=<channel 1-8> State=<1|0>" on a REQ socket, from a thread of its
// own, so a run never waits for it. Changes go out in the order they
// happened, one request at a time on one socket; a line's latest state
// replaces its pending one, and a change not handed over within staleAfter
// of when it happened is dropped and counted, never sent late.
class CTtlBridge {
public:
    // tell (a sentence for the user: the peer went silent, the endpoint
    // cannot be used) and healthChanged (the state changed, or more changes
    // were dropped) are called on the bridge's thread.
    CTtlBridge(std::string endpoint, std::function<void(const std::string&)> tell,
               std::function<void(const TtlBridgeHealth&)> healthChanged = {},
               TtlBridgeTimings timings = {});
    ~CTtlBridge();

    // Tells the lines of mask lines (bit 0 is line 1) their states in state:
    // previous ^ state for a change, 0xFF after a connect, when the valves
    // were not known. Never waits.
    void LinesChanged(std::uint8_t lines, std::uint8_t state);
    const std::string& Endpoint() const;
    TtlBridgeHealth Health() const;
    // What the bridge knows of its peer, in one line, as the Remote Control
    // dialog shows it: "TTL bridge: tcp://host:5556 answered the last valve
    // change". A REQ socket cannot tell whether a peer is there until a
    // message has been answered or not.
    std::string StatusText() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Change {
        int line;  // 0-7
        bool high;
        Clock::time_point made;
    };

    void Run();
    // The steps of the bridge's thread; those ending in Locked hold m_mutex.
    void DropStaleLocked(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadlineLocked() const;
    void GoSilent(Clock::time_point now);
    void Answered(Clock::time_point now);
    void GoOff(const std::string& failure);
    void Report(Clock::time_point now);
    std::string StatusTextLocked() const;

    const std::string m_endpoint;
    const std::function<void(const std::string&)> m_tell;
    const std::function<void(const TtlBridgeHealth&)> m_healthChanged;
    const TtlBridgeTimings m_timings;
    std::shared_ptr<CRemoteContext> m_context;

    mutable std::mutex m_mutex;
    std::deque<Change> m_pending;  // not handed over yet, at most one a line, oldest first
    // What the peer was last told of each line; none: not known.
    std::array<std::optional<bool>, 8> m_told;
    TtlBridgeHealth m_health;
    bool m_answeredAny = false;
    std::string m_failure;  // why the endpoint cannot be used (Off)
    bool m_stopping = false;

    // The bridge's thread only.
    // Since the first try to hand a message over that is not answered yet:
    // a peer that cannot be reached goes silent too.
    std::optional<Clock::time_point> m_askingSince;
    // Since when the bridge waits for the peer: for a connection from the
    // first try, for the answer from when the message was handed over.
    std::optional<Clock::time_point> m_waitingSince;
    bool m_silenceTold = false;  // told already, until the peer answers again
    TtlBridgeHealth m_reported;  // what healthChanged was last given
    Clock::time_point m_lastReport = Clock::time_point::min();

    CWakeup m_wakeup;  // new changes, or the bridge is ending
    std::thread m_thread;
};

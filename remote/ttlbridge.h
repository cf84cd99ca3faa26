#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/wakeup.h"

class CRemoteContext;

// Tells an acquisition program each valve change as a network event: for
// each channel that changes, "TTL Line=<channel 1-8> State=<1|0>" on a REQ
// socket, from a thread of its own, so a run never waits for it. A peer
// that does not answer within 1 s is told once (through tell) and the next
// message goes on a fresh socket.
class CTtlBridge {
public:
    // tell is called on the bridge's thread. replyTimeout: how long a message
    // waits for the peer's answer (tests shorten it).
    CTtlBridge(std::string endpoint, std::function<void(const std::string&)> tell,
               std::chrono::milliseconds replyTimeout = std::chrono::seconds(1));
    ~CTtlBridge();

    // Never waits.
    void ValveChanged(std::uint8_t previous, std::uint8_t state);
    const std::string& Endpoint() const;
    // What the bridge knows of its peer, in one line, as the Remote Control
    // dialog shows it: "TTL bridge: tcp://host:5556 answered the last valve
    // change". A REQ socket cannot tell whether a peer is there until a
    // message has been answered or not.
    std::string StatusText() const;

private:
    enum class PeerState {
        NoAnswerYet,  // no message has been answered or gone unanswered yet
        Answered,     // the peer answered the last message
        Silent,       // the last message was not answered in time
        Failed,       // the endpoint cannot be connected to: nothing is sent
    };

    void Send();
    void SetPeer(PeerState peer, std::string failure = {});

    const std::string m_endpoint;
    const std::function<void(const std::string&)> m_tell;
    const std::chrono::milliseconds m_replyTimeout;
    std::shared_ptr<CRemoteContext> m_context;
    mutable std::mutex m_mutex;
    std::condition_variable m_queueChanged;
    std::deque<std::string> m_queue;  // the messages not yet sent, oldest first
    PeerState m_peer = PeerState::NoAnswerYet;
    std::string m_failure;  // why the endpoint cannot be connected to (Failed)
    bool m_stopping = false;
    CWakeup m_stop;  // ends a wait for an answer
    std::thread m_thread;
};

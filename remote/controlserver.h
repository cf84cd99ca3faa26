#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "remote/remoteaccess.h"
#include "remote/remotecommand.h"
#include "remote/remotedispatcher.h"
#include "remote/wakeup.h"

class CServerSocket;

// What the control socket received and answered, newest last (the window's dialog shows them).
struct RemoteLogEntry {
    std::chrono::system_clock::time_point when;
    std::string request;  // shortened to 200 bytes, control characters shown as '?'
    std::string reply;
};

// What the control socket does with a command: answer at once, or have the
// owner's thread carry out work, whose object is the reply.
struct ControlAction {
    nlohmann::json reply;                  // sent at once when there is no work
    std::function<nlohmann::json()> work;  // carried out through the dispatcher
};

// The control socket: a ZeroMQ ROUTER socket on a thread of its own, which
// reads every request as it comes and never waits for the owner. Each
// request is stamped with its receipt and read with ParseRemoteRequest; a
// refusal is answered at once ({"ok": false, "error": ...}), a command goes
// to the handler. Work goes to the dispatcher, to be begun within the
// client's deadline_ms or the server's own deadline of the receipt, or
// dropped and answered busy; its reply goes back to its client's envelope
// from this thread, the socket's only one. Replies to different clients may
// go out in another order than their requests came; each request has one.
class CControlServer {
public:
    // On the socket's thread; a failure is answered with its message.
    using Handler = std::function<ControlAction(const RemoteCommand&)>;
    // Binds and starts its thread; nullptr with error set when the endpoint
    // is in use or cannot be bound. dispatcher must outlive the server.
    static std::unique_ptr<CControlServer> Bind(const EndpointAccess& access, Handler handler,
                                                CRemoteDispatcher& dispatcher,
                                                std::chrono::milliseconds deadline,
                                                std::string& error);
    ~CControlServer();  // ends the thread and closes the socket

    const std::string& Endpoint() const;
    // The last 20 requests with their replies.
    std::vector<RemoteLogEntry> RecentCommands() const;

private:
    struct Outbox;
    // The frames a reply goes back with: the client's identity and the REQ delimiter.
    using Envelope = std::vector<std::string>;

    CControlServer(std::unique_ptr<CServerSocket> socket, Handler handler,
                   CRemoteDispatcher& dispatcher, std::chrono::milliseconds deadline);
    void Serve();
    void ReadRequests();
    void Take(const std::vector<zmq::message_t>& frames,
              CRemoteDispatcher::Clock::time_point received);
    // A request of one part: its refusal, or the handler's action, with the
    // client's deadline put in deadline when it gives one.
    ControlAction Act(std::string_view request, std::chrono::milliseconds& deadline);
    void SendReplies();
    void Send(const Envelope& envelope, const std::string& loggedRequest,
              const nlohmann::json& reply);
    void Remember(const std::string& loggedRequest, const std::string& reply);

    std::unique_ptr<CServerSocket> m_socket;  // used by the thread alone
    Handler m_handler;
    CRemoteDispatcher& m_dispatcher;
    const std::chrono::milliseconds m_deadline;
    std::shared_ptr<Outbox> m_outbox;  // shared with the answers of work under way
    CWakeup m_stop;
    mutable std::mutex m_logMutex;
    std::deque<RemoteLogEntry> m_log;
    std::thread m_thread;
};

#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "remote/remoteaccess.h"
#include "remote/remotecommand.h"
#include "remote/wakeup.h"

class CServerSocket;

// What the control socket received and answered, newest last (the window's dialog shows them).
struct RemoteLogEntry {
    std::chrono::system_clock::time_point when;
    std::string request;  // shortened to 200 bytes, control characters shown as '?'
    std::string reply;
};

// The control socket: a ZeroMQ REP socket on a thread of its own. Each
// request is read with ParseRemoteCommand; a refusal is answered at once
// ({"ok": false, "error": ...}), a command goes to the handler, whose
// object is the reply. Requests over 64 KiB are refused; a client that never
// reads its reply, or sends garbage, holds up no one.
class CControlServer {
public:
    using Handler = std::function<nlohmann::json(const RemoteCommand&)>;
    // Binds and starts its thread; nullptr with error set when the endpoint
    // is in use or cannot be bound.
    static std::unique_ptr<CControlServer> Bind(const EndpointAccess& access, Handler handler,
                                                std::string& error);
    ~CControlServer();  // ends the thread and closes the socket

    const std::string& Endpoint() const;
    // The last 20 requests with their replies.
    std::vector<RemoteLogEntry> RecentCommands() const;

private:
    CControlServer(std::unique_ptr<CServerSocket> socket, Handler handler);
    void Serve();
    void AnswerRequest();
    std::string Reply(const std::string& request);
    void Remember(const std::string& request, const std::string& reply);

    std::unique_ptr<CServerSocket> m_socket;  // used by the thread alone
    Handler m_handler;
    CWakeup m_stop;
    mutable std::mutex m_logMutex;
    std::deque<RemoteLogEntry> m_log;
    std::thread m_thread;
};

#include "remote/controlserver.h"

#include <algorithm>
#include <exception>

#include "platform/utf8.h"
#include "remote/serversocket.h"

namespace {

// libzmq drops a client whose message is larger than this, unread. Below
// it a request is read and a long one answered with the refusal of
// ParseRemoteCommand, so a client sees why.
constexpr std::int64_t kMaxMessageBytes = 4 * 1024 * 1024;
constexpr std::size_t kRecentCommands = 20;
constexpr std::size_t kLoggedRequestBytes = 200;

std::string Refusal(const std::string& error) {
    return nlohmann::json{{"ok", false}, {"error", error}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A request as the dialog shows it: at most 200 bytes, control characters
// (and the bytes of text that is not UTF-8) as '?'.
std::string LoggedRequest(const std::string& request) {
    std::string shown = request.substr(0, kLoggedRequestBytes);
    if (IsValidUtf8(request)) {
        // Never end inside a character.
        while (!shown.empty() && !IsValidUtf8(shown)) shown.pop_back();
    }
    const bool utf8 = IsValidUtf8(shown);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || (!utf8 && byte >= 0x80)) c = '?';
    }
    return shown;
}

}  // namespace

std::unique_ptr<CControlServer> CControlServer::Bind(const EndpointAccess& access, Handler handler,
                                                     std::string& error) {
    const auto configure = [](zmq::socket_t& socket) {
        socket.set(zmq::sockopt::maxmsgsize, kMaxMessageBytes);
    };
    std::unique_ptr<CServerSocket> socket =
        CServerSocket::Bind(zmq::socket_type::rep, access, configure, error);
    if (!socket) return nullptr;
    return std::unique_ptr<CControlServer>(
        new CControlServer(std::move(socket), std::move(handler)));
}

CControlServer::CControlServer(std::unique_ptr<CServerSocket> socket, Handler handler)
    : m_socket(std::move(socket)),
      m_handler(std::move(handler)),
      m_thread(&CControlServer::Serve, this) {}

CControlServer::~CControlServer() {
    m_stop.Wake();
    m_thread.join();
}

const std::string& CControlServer::Endpoint() const {
    return m_socket->Endpoint();
}

std::vector<RemoteLogEntry> CControlServer::RecentCommands() const {
    const std::lock_guard lock(m_logMutex);
    return {m_log.begin(), m_log.end()};
}

void CControlServer::Serve() {
    // Sleeps until a request or the stop comes: no wake-ups while idle.
    for (;;) {
        zmq_pollitem_t items[] = {{m_socket->Socket().handle(), 0, ZMQ_POLLIN, 0},
                                  {nullptr, m_stop.Fd(), ZMQ_POLLIN, 0}};
        if (zmq_poll(items, 2, -1) < 0) {
            if (zmq_errno() == EINTR) continue;
            return;
        }
        if (items[1].revents & ZMQ_POLLIN) return;
        if (items[0].revents & ZMQ_POLLIN) AnswerRequest();
    }
}

void CControlServer::AnswerRequest() {
    zmq::socket_t& socket = m_socket->Socket();
    try {
        zmq::message_t first;
        if (!socket.recv(first, zmq::recv_flags::dontwait)) return;
        std::size_t parts = 1;
        // The other parts of a message are there with its first.
        while (socket.get(zmq::sockopt::rcvmore)) {
            zmq::message_t more;
            if (!socket.recv(more, zmq::recv_flags::dontwait)) break;
            ++parts;
        }
        const std::string request = first.to_string();
        const std::string reply =
            parts == 1 ? Reply(request)
                       : Refusal("a command is one message part, not " + std::to_string(parts));
        // Kept before it goes: a client holding its reply finds it in the log.
        Remember(request, reply);
        // A REP socket drops the reply of a client that reads none rather than wait.
        socket.send(zmq::buffer(reply), zmq::send_flags::dontwait);
    } catch (const zmq::error_t&) {
        // The context is ending; the stop follows.
    }
}

std::string CControlServer::Reply(const std::string& request) {
    auto parsed = ParseRemoteCommand(request);
    if (const auto* refused = std::get_if<RemoteCommandError>(&parsed))
        return Refusal(refused->message);
    try {
        return m_handler(std::get<RemoteCommand>(parsed))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& failure) {
        return Refusal(failure.what());
    } catch (...) {
        return Refusal("the command failed");
    }
}

void CControlServer::Remember(const std::string& request, const std::string& reply) {
    const std::lock_guard lock(m_logMutex);
    m_log.push_back({std::chrono::system_clock::now(), LoggedRequest(request), reply});
    while (m_log.size() > kRecentCommands) m_log.pop_front();
}

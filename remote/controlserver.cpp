#include "remote/controlserver.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/utf8.h"
#include "remote/serversocket.h"

namespace {

constexpr std::size_t kRecentCommands = 20;
constexpr std::size_t kLoggedRequestBytes = 200;

// A request as the dialog shows it: at most 200 bytes, control characters
// (and the bytes of text that is not UTF-8) as '?'.
std::string LoggedRequest(std::string_view request) {
    std::string shown(request.substr(0, kLoggedRequestBytes));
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

// The replies of work done on the owner's thread, waiting for the socket's
// thread to send them. Outlives the server while work is under way.
struct CControlServer::Outbox {
    struct Reply {
        Envelope envelope;
        std::string loggedRequest;
        nlohmann::json reply;
    };
    std::mutex mutex;
    std::vector<Reply> replies;
    CWakeup ready;

    void Put(Reply reply) {
        {
            const std::lock_guard lock(mutex);
            replies.push_back(std::move(reply));
        }
        ready.Wake();
    }
};

std::unique_ptr<CControlServer> CControlServer::Bind(const EndpointAccess& access, Handler handler,
                                                     CRemoteDispatcher& dispatcher,
                                                     std::chrono::milliseconds deadline,
                                                     std::string& error) {
    // No limit on a message's size: a request over the limit is read and
    // answered with the refusal of ParseRemoteRequest, so that a client sees why.
    std::unique_ptr<CServerSocket> socket = CServerSocket::Bind(
        zmq::socket_type::router, access, [](zmq::socket_t&) {}, error);
    if (!socket) return nullptr;
    return std::unique_ptr<CControlServer>(
        new CControlServer(std::move(socket), std::move(handler), dispatcher, deadline));
}

CControlServer::CControlServer(std::unique_ptr<CServerSocket> socket, Handler handler,
                               CRemoteDispatcher& dispatcher, std::chrono::milliseconds deadline)
    : m_socket(std::move(socket)),
      m_handler(std::move(handler)),
      m_dispatcher(dispatcher),
      m_deadline(deadline),
      m_outbox(std::make_shared<Outbox>()),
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
    // Sleeps until a request, a reply, a command's deadline or the stop
    // comes: no wake-ups while idle.
    for (;;) {
        const auto now = CRemoteDispatcher::Clock::now();
        const auto nextDeadline = m_dispatcher.DropLate(now);
        SendReplies();
        const long timeoutMs =
            nextDeadline
                ? std::max<long>(
                      0, std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - now).count())
                : -1;
        zmq_pollitem_t items[] = {{m_socket->Socket().handle(), 0, ZMQ_POLLIN, 0},
                                  {nullptr, m_stop.Fd(), ZMQ_POLLIN, 0},
                                  {nullptr, m_outbox->ready.Fd(), ZMQ_POLLIN, 0}};
        if (zmq_poll(items, 3, timeoutMs) < 0) {
            if (zmq_errno() == EINTR) continue;
            return;
        }
        if (items[1].revents & ZMQ_POLLIN) return;
        if (items[2].revents & ZMQ_POLLIN) m_outbox->ready.Clear();
        if (items[0].revents & ZMQ_POLLIN) ReadRequests();
    }
}

void CControlServer::ReadRequests() {
    zmq::socket_t& socket = m_socket->Socket();
    try {
        for (;;) {
            std::vector<zmq::message_t> frames(1);
            if (!socket.recv(frames[0], zmq::recv_flags::dontwait)) return;
            const auto received = CRemoteDispatcher::Clock::now();
            // The other parts of a message are there with its first.
            while (frames.back().more()) {
                zmq::message_t more;
                if (!socket.recv(more, zmq::recv_flags::dontwait)) break;
                frames.push_back(std::move(more));
            }
            Take(frames, received);
        }
    } catch (const zmq::error_t&) {
        // The context is ending; the stop follows.
    }
}

void CControlServer::Take(const std::vector<zmq::message_t>& frames,
                          CRemoteDispatcher::Clock::time_point received) {
    // The client's identity, then (from a REQ client) the empty delimiter; the request follows.
    const auto delimiter = std::find_if(frames.begin() + 1, frames.end(),
                                        [](const zmq::message_t& f) { return f.empty(); });
    const auto body = delimiter == frames.end() ? frames.begin() + 1 : delimiter + 1;
    Envelope envelope;
    for (auto frame = frames.begin(); frame != body; ++frame)
        envelope.push_back(frame->to_string());
    const std::size_t parts = std::size_t(frames.end() - body);
    const std::string_view request = parts > 0 ? body->to_string_view() : std::string_view{};
    const std::string logged = LoggedRequest(request);

    std::chrono::milliseconds deadline = m_deadline;
    ControlAction action =
        parts == 1
            ? Act(request, deadline)
            : ControlAction{RefusedReply("a command is one message part, not " + std::to_string(parts)),
                            {}};
    if (!action.work) {
        Send(envelope, logged, action.reply);
        return;
    }
    m_dispatcher.Post(std::move(action.work), received, deadline,
                      [outbox = m_outbox, envelope, logged](nlohmann::json reply) {
                          outbox->Put({envelope, logged, std::move(reply)});
                      });
}

ControlAction CControlServer::Act(std::string_view request, std::chrono::milliseconds& deadline) {
    auto parsed = ParseRemoteRequest(request);
    if (const auto* refused = std::get_if<RemoteCommandError>(&parsed))
        return {RefusedReply(refused->message), {}};
    const RemoteRequest& read = std::get<RemoteRequest>(parsed);
    if (read.deadline) deadline = *read.deadline;
    try {
        return m_handler(read.command);
    } catch (const std::exception& failure) {
        return {RefusedReply(failure.what()), {}};
    }
}

void CControlServer::SendReplies() {
    std::vector<Outbox::Reply> replies;
    {
        const std::lock_guard lock(m_outbox->mutex);
        replies.swap(m_outbox->replies);
    }
    for (const Outbox::Reply& reply : replies)
        Send(reply.envelope, reply.loggedRequest, reply.reply);
}

void CControlServer::Send(const Envelope& envelope, const std::string& loggedRequest,
                          const nlohmann::json& reply) {
    const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Kept before it goes: a client holding its reply finds it in the log.
    Remember(loggedRequest, text);
    zmq::socket_t& socket = m_socket->Socket();
    try {
        // A ROUTER socket drops the reply of a client that is gone or reads
        // none rather than wait.
        for (const std::string& frame : envelope)
            socket.send(zmq::buffer(frame), zmq::send_flags::sndmore | zmq::send_flags::dontwait);
        socket.send(zmq::buffer(text), zmq::send_flags::dontwait);
    } catch (const zmq::error_t&) {
        // The context is ending; the stop follows.
    }
}

void CControlServer::Remember(const std::string& loggedRequest, const std::string& reply) {
    const std::lock_guard lock(m_logMutex);
    m_log.push_back({std::chrono::system_clock::now(), loggedRequest, reply});
    while (m_log.size() > kRecentCommands) m_log.pop_front();
}

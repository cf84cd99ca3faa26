#include "remote/eventpublisher.h"

#include "remote/serversocket.h"

namespace {

// Messages kept for a subscriber that does not read; past this it loses them.
constexpr int kSendHighWaterMark = 1000;
// How long the last messages (a run's end) may still go out once the
// publisher closes, e.g. as vantor4-cli run ends; a subscriber that does not
// read holds up the close no longer than this.
constexpr int kLingerMs = 500;

}  // namespace

std::unique_ptr<CEventPublisher> CEventPublisher::Bind(const EndpointAccess& access,
                                                       std::string& error) {
    const auto configure = [](zmq::socket_t& socket) {
        socket.set(zmq::sockopt::sndhwm, kSendHighWaterMark);
        socket.set(zmq::sockopt::linger, kLingerMs);
    };
    std::unique_ptr<CServerSocket> socket =
        CServerSocket::Bind(zmq::socket_type::pub, access, configure, error);
    if (!socket) return nullptr;
    return std::unique_ptr<CEventPublisher>(new CEventPublisher(std::move(socket)));
}

CEventPublisher::CEventPublisher(std::unique_ptr<CServerSocket> socket)
    : m_socket(std::move(socket)) {}

CEventPublisher::~CEventPublisher() = default;

void CEventPublisher::Publish(const std::string& topic, nlohmann::json body) {
    const std::lock_guard lock(m_sendMutex);
    const EventMessage message = m_stamper.StampNow(topic, std::move(body));
    zmq::socket_t& socket = m_socket->Socket();
    try {
        // A PUB socket drops a message for a subscriber past its high-water
        // mark rather than wait; the two frames go out together or not at all.
        socket.send(zmq::buffer(message.topic),
                    zmq::send_flags::sndmore | zmq::send_flags::dontwait);
        socket.send(zmq::buffer(message.json), zmq::send_flags::dontwait);
    } catch (const zmq::error_t&) {
        // The context is ending: nobody is left to tell.
    }
}

const std::string& CEventPublisher::Endpoint() const {
    return m_socket->Endpoint();
}

#include "handshakewatch.h"

#include <cstdint>
#include <cstring>

namespace {

// Connections the server ends in the handshake before the key is blamed: a
// server that is only restarting ends one or two.
constexpr int kFailedConnectionsBeforeRefusal = 3;

std::string MonitorAddress(const zmq::socket_t& socket) {
    return "inproc://vantor4-handshake-" + std::to_string(reinterpret_cast<std::uintptr_t>(socket.handle()));
}

}  // namespace

CHandshakeWatch::CHandshakeWatch(zmq::context_t& context, zmq::socket_t& watched, std::string endpoint)
    : m_watched(watched), m_events(context, zmq::socket_type::pair), m_endpoint(std::move(endpoint)) {
    const std::string address = MonitorAddress(watched);
    zmq_socket_monitor(watched.handle(), address.c_str(),
                       ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_HANDSHAKE_FAILED_AUTH | ZMQ_EVENT_DISCONNECTED);
    m_events.set(zmq::sockopt::linger, 0);
    m_events.connect(address);
}

CHandshakeWatch::~CHandshakeWatch() { zmq_socket_monitor(m_watched.handle(), nullptr, 0); }

zmq_pollitem_t CHandshakeWatch::Item() { return {m_events.handle(), 0, ZMQ_POLLIN, 0}; }

std::optional<std::string> CHandshakeWatch::Refusal() {
    for (;;) {
        // A monitor event: 16 bits of event and 32 of value, then the endpoint.
        zmq::message_t head, address;
        if (!m_events.recv(head, zmq::recv_flags::dontwait)) return std::nullopt;
        if (!m_events.recv(address, zmq::recv_flags::dontwait) || head.size() < 6) continue;
        std::uint16_t event = 0;
        std::uint32_t value = 0;
        std::memcpy(&event, head.data(), sizeof event);
        std::memcpy(&value, static_cast<const char*>(head.data()) + 2, sizeof value);
        switch (event) {
            case ZMQ_EVENT_HANDSHAKE_SUCCEEDED:
                m_succeeded = true;
                m_failedConnections = 0;
                break;
            case ZMQ_EVENT_HANDSHAKE_FAILED_AUTH:
                return "the server at " + m_endpoint + " refused this computer's public key (status " +
                       std::to_string(value) + "): list it in the server's remote-clients file";
            case ZMQ_EVENT_DISCONNECTED:  // once per connection, however its handshake failed
                if (m_succeeded) {
                    m_succeeded = false;  // the server went away after letting us in: it may come back
                } else if (++m_failedConnections >= kFailedConnectionsBeforeRefusal) {
                    return "the server at " + m_endpoint +
                           " ends every connection in its handshake: is --server-key the server's public key?";
                }
                break;
            default: break;
        }
    }
}

#pragma once

#include <optional>
#include <string>
#include <zmq.hpp>

// Watches a tcp:// client socket's CURVE handshakes, which ZeroMQ retries
// without a word when the server refuses them: a client that only waits for
// messages (events) would wait for ever. Poll Item() beside the socket; on
// input, Refusal() tells why the server will not let the client in, if it
// has said so.
class CHandshakeWatch {
public:
    CHandshakeWatch(zmq::context_t& context, zmq::socket_t& watched, std::string endpoint);
    ~CHandshakeWatch();
    CHandshakeWatch(const CHandshakeWatch&) = delete;
    CHandshakeWatch& operator=(const CHandshakeWatch&) = delete;

    zmq_pollitem_t Item();
    // Reads the events that have come; why the client cannot get in, or nothing.
    std::optional<std::string> Refusal();

private:
    zmq::socket_t& m_watched;
    zmq::socket_t m_events;
    std::string m_endpoint;
    int m_failedConnections = 0;  // ended before a handshake succeeded
    bool m_succeeded = false;
};

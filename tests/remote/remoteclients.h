#pragma once

#include <zmq.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "scopedenvironment.h"

// The other side of the remote module's sockets in tests: clients with or
// without CURVE keys, the environment the endpoints depend on.


struct TestKeyPair {
    std::string publicKey;
    std::string secretKey;
};

inline TestKeyPair MakeTestKeyPair() {
    std::array<char, 41> publicKey{};
    std::array<char, 41> secretKey{};
    zmq_curve_keypair(publicKey.data(), secretKey.data());
    return {publicKey.data(), secretKey.data()};
}

inline void WriteAllowList(const std::filesystem::path& file,
                           const std::vector<std::string>& lines) {
    std::ofstream out(file);
    for (const std::string& line : lines) out << line << '\n';
}

// Receives wait at most this long: an upper bound for a reply that is
// coming, never a pause.
constexpr std::chrono::milliseconds kReplyBound{5000};

// A client socket connected to endpoint; a CURVE client of serverKey with
// keys when serverKey is given.
inline zmq::socket_t ConnectClient(zmq::context_t& context, zmq::socket_type type,
                                   const std::string& endpoint, const std::string& serverKey = {},
                                   const TestKeyPair& keys = {}) {
    zmq::socket_t socket(context, type);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, static_cast<int>(kReplyBound.count()));
    if (!serverKey.empty()) {
        socket.set(zmq::sockopt::curve_serverkey, serverKey);
        socket.set(zmq::sockopt::curve_publickey, keys.publicKey);
        socket.set(zmq::sockopt::curve_secretkey, keys.secretKey);
    }
    socket.connect(endpoint);
    return socket;
}

// Sends one request on a REQ socket and returns the reply (empty when none came).
inline std::string Ask(zmq::socket_t& client, const std::string& request) {
    client.send(zmq::buffer(request), zmq::send_flags::none);
    zmq::message_t reply;
    if (!client.recv(reply)) return {};
    return reply.to_string();
}

// A CURVE client of serverKey that gave a request, and what became of its
// handshake: watched on the client's monitor, so no reply has to be waited
// out to know that it was refused.
struct CurveAttempt {
    zmq::socket_t client;
    bool refused = false;   // the server's allow-list said no (ZAP status 400)
    bool admitted = false;  // the handshake succeeded
};

inline CurveAttempt AttemptCurve(zmq::context_t& context, zmq::socket_type type,
                                 const std::string& endpoint, const std::string& serverKey,
                                 const TestKeyPair& keys, const std::string& request) {
    static int monitors = 0;
    const std::string monitor = "inproc://curve-monitor-" + std::to_string(++monitors);
    CurveAttempt attempt{zmq::socket_t(context, type)};
    zmq::socket_t& client = attempt.client;
    client.set(zmq::sockopt::linger, 0);
    client.set(zmq::sockopt::rcvtimeo, static_cast<int>(kReplyBound.count()));
    client.set(zmq::sockopt::curve_serverkey, serverKey);
    client.set(zmq::sockopt::curve_publickey, keys.publicKey);
    client.set(zmq::sockopt::curve_secretkey, keys.secretKey);
    zmq_socket_monitor(client.handle(), monitor.c_str(),
                       ZMQ_EVENT_HANDSHAKE_FAILED_AUTH | ZMQ_EVENT_HANDSHAKE_SUCCEEDED);
    zmq::socket_t events(context, zmq::socket_type::pair);
    events.set(zmq::sockopt::linger, 0);
    events.set(zmq::sockopt::rcvtimeo, static_cast<int>(kReplyBound.count()));
    events.connect(monitor);
    client.connect(endpoint);
    if (!request.empty()) client.send(zmq::buffer(request), zmq::send_flags::none);
    zmq::message_t event;
    zmq::message_t address;
    if (events.recv(event) && events.recv(address)) {
        std::uint16_t kind = 0;
        std::memcpy(&kind, event.data(), sizeof kind);
        attempt.refused = kind == ZMQ_EVENT_HANDSHAKE_FAILED_AUTH;
        attempt.admitted = kind == ZMQ_EVENT_HANDSHAKE_SUCCEEDED;
    }
    zmq_socket_monitor(client.handle(), nullptr, 0);
    return attempt;
}

// The owner's loop of a headless program: waits for commands and carries
// them out on a thread of its own (owner: a CRemoteDispatcher or a CRemoteRig).
template <class Owner>
class OwnerThread {
public:
    explicit OwnerThread(Owner& owner)
        : m_thread([this, &owner] {
              while (!m_stop) {
                  if (owner.WaitPending(std::chrono::milliseconds(20))) owner.RunPending();
              }
          }) {}
    ~OwnerThread() {
        m_stop = true;
        m_thread.join();
    }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

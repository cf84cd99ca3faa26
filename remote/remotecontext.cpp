#include "remote/remotecontext.h"

#include <array>
#include <vector>

namespace {

constexpr const char* kZapEndpoint = "inproc://zeromq.zap.01";

}  // namespace

std::shared_ptr<CRemoteContext> CRemoteContext::Shared() {
    static std::mutex mutex;
    static std::weak_ptr<CRemoteContext> shared;
    const std::lock_guard lock(mutex);
    std::shared_ptr<CRemoteContext> context = shared.lock();
    if (!context) {
        context.reset(new CRemoteContext);
        shared = context;
    }
    return context;
}

CRemoteContext::~CRemoteContext() {
    // Every other socket of the context is closed by now (their owners hold
    // the context); the shutdown ends the gate's wait for a request.
    m_context.shutdown();
    if (m_zapThread.joinable()) m_zapThread.join();
}

std::string CRemoteContext::AdmitClients(std::set<std::string> publicKeys, std::filesystem::path allowList) {
    const std::lock_guard lock(m_mutex);
    if (!m_zapThread.joinable()) {
        // Bound here, before any CURVE socket can bind: a CURVE server
        // without a ZAP handler would let every client in.
        zmq::socket_t socket(m_context, zmq::socket_type::rep);
        socket.set(zmq::sockopt::linger, 0);
        socket.bind(kZapEndpoint);
        m_zapThread = std::thread(&CRemoteContext::AnswerZap, this, std::move(socket));
    }
    std::string domain = "vantor4-" + std::to_string(m_nextDomain++);
    m_admitted[domain] = {std::move(allowList), std::move(publicKeys)};
    return domain;
}

void CRemoteContext::ReplaceClients(const std::filesystem::path& allowList, const std::set<std::string>& publicKeys) {
    const std::lock_guard lock(m_mutex);
    for (auto& [domain, admitted] : m_admitted) {
        if (admitted.allowList == allowList) admitted.publicKeys = publicKeys;
    }
}

void CRemoteContext::ForgetClients(const std::string& domain) {
    const std::lock_guard lock(m_mutex);
    m_admitted.erase(domain);
}

void CRemoteContext::AnswerZap(zmq::socket_t socket) {
    // A request: version, request id, domain, address, identity, mechanism,
    // then the credentials (for CURVE the client's 32-byte public key). The
    // reply: version, request id, status code and text, user id, metadata.
    for (;;) {
        std::vector<zmq::message_t> request;
        try {
            do {
                zmq::message_t part;
                if (socket.recv(part)) request.push_back(std::move(part));
            } while (socket.get(zmq::sockopt::rcvmore));

            bool admitted = false;
            if (request.size() == 7 && request[5].to_string_view() == "CURVE" &&
                request[6].size() == 32) {
                std::array<char, 41> key{};
                zmq_z85_encode(key.data(), request[6].data<std::uint8_t>(), 32);
                const std::lock_guard lock(m_mutex);
                const auto listed = m_admitted.find(request[2].to_string());
                admitted = listed != m_admitted.end() && listed->second.publicKeys.contains(key.data());
            }
            const std::string requestId =
                request.size() > 1 ? request[1].to_string() : std::string();
            const std::string status = admitted ? "200" : "400";
            const std::string text = admitted ? "OK" : "client not on the allow-list";
            socket.send(zmq::str_buffer("1.0"), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(requestId), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(status), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(text), zmq::send_flags::sndmore);
            socket.send(zmq::str_buffer(""), zmq::send_flags::sndmore);
            socket.send(zmq::str_buffer(""), zmq::send_flags::none);
        } catch (const zmq::error_t& error) {
            // A signal only interrupts the wait; anything else ends the
            // context (ETERM), and the sockets that ask with it.
            if (error.num() != EINTR) return;
        }
    }
}

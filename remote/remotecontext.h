#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <zmq.hpp>

// The ZeroMQ context that the program's remote sockets share, and the gate
// of its CURVE sockets: libzmq asks the context's ZAP handler
// (inproc://zeromq.zap.01) about every client, and it admits only the public
// keys listed for the socket's ZAP domain.
class CRemoteContext {
public:
    // The one context of the program, made when first needed and ended with
    // its last user.
    static std::shared_ptr<CRemoteContext> Shared();
    ~CRemoteContext();
    CRemoteContext(const CRemoteContext&) = delete;
    CRemoteContext& operator=(const CRemoteContext&) = delete;

    zmq::context_t& Context() { return m_context; }
    // Lists the clients a CURVE server socket admits (Z85 public keys, read
    // from allowList) and returns the ZAP domain to set on that socket before
    // it binds; the gate is listening from now on.
    std::string AdmitClients(std::set<std::string> publicKeys, std::filesystem::path allowList);
    // Lists publicKeys instead for every socket whose clients were read from
    // allowList: each one's next handshake is judged by the new list (a
    // connection made before stays).
    void ReplaceClients(const std::filesystem::path& allowList, const std::set<std::string>& publicKeys);
    void ForgetClients(const std::string& domain);

private:
    CRemoteContext() = default;
    void AnswerZap(zmq::socket_t socket);

    zmq::context_t m_context;
    std::mutex m_mutex;
    struct Admitted {
        std::filesystem::path allowList;
        std::set<std::string> publicKeys;
    };
    std::map<std::string, Admitted> m_admitted;  // by ZAP domain
    std::uint64_t m_nextDomain = 1;
    std::thread m_zapThread;
};

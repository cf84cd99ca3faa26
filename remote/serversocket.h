#pragma once

#include <sys/types.h>
#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <zmq.hpp>

#include "remote/remoteaccess.h"
#include "remote/remotecontext.h"

// A socket of the remote module bound to its endpoint, in the program's
// shared context. It never takes an endpoint from another program: libzmq
// would unlink a Unix-domain socket's file and take it over, so a listener
// found there refuses the bind. An ipc socket's file is owner-only (0600)
// whatever the umask, and its folder, checked by PrepareEndpoint, lets nobody
// else in before that. With CURVE it is a server that admits the
// allow-listed clients alone.
class CServerSocket {
public:
    // Sets the socket's own options (configure) and binds; nullptr with
    // error set: "ENDPOINT is in use by another program", or why the endpoint
    // cannot be bound.
    static std::unique_ptr<CServerSocket> Bind(zmq::socket_type type, const EndpointAccess& access,
                                               const std::function<void(zmq::socket_t&)>& configure,
                                               std::string& error);
    ~CServerSocket();

    zmq::socket_t& Socket() { return m_socket; }
    // The endpoint bound: a tcp port given as * is the one chosen.
    const std::string& Endpoint() const { return m_endpoint; }

private:
    CServerSocket(std::shared_ptr<CRemoteContext> context, zmq::socket_type type);

    std::shared_ptr<CRemoteContext> m_context;
    zmq::socket_t m_socket;
    std::string m_zapDomain;
    std::string m_endpoint;
    // The Unix-domain socket's file and its identity when bound, so that the
    // file is removed at the end only while it is still this socket's.
    std::string m_socketFile;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
};

// Whether a program listens on the Unix-domain socket at path; why the path
// cannot be taken (in use, or not a socket), or nothing.
std::optional<std::string> UnixSocketTaken(const std::string& endpoint, const std::string& path);

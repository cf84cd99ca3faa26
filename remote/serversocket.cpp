#include "remote/serversocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr std::string_view kIpc = "ipc://";
// libzmq's ZMQ_ZAP_ENFORCE_DOMAIN (a draft option, so without a name in
// zmq.h): a CURVE socket refuses every client when no ZAP handler answers,
// instead of admitting all of them.
constexpr int kZapEnforceDomain = 93;

std::string InUse(const std::string& endpoint) {
    return endpoint + " is in use by another program";
}

}  // namespace

std::optional<std::string> UnixSocketTaken(const std::string& endpoint, const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;  // nothing there (or the bind says why)
    if (!S_ISSOCK(st.st_mode)) return endpoint + ": " + path + " exists and is not a socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;  // the bind says it is too long
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // Accepted, or a full backlog (EAGAIN): a program listens there. Refused:
    // a file left by a program that has ended.
    const bool listening =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    if (listening) return InUse(endpoint);
    return std::nullopt;
}

CServerSocket::CServerSocket(std::shared_ptr<CRemoteContext> context, zmq::socket_type type)
    : m_context(std::move(context)), m_socket(m_context->Context(), type) {}

CServerSocket::~CServerSocket() {
    // libzmq leaves the file behind; another program's later socket there stays.
    struct stat st {};
    if (!m_socketFile.empty() && ::lstat(m_socketFile.c_str(), &st) == 0 &&
        st.st_dev == m_socketDevice && st.st_ino == m_socketInode) {
        ::unlink(m_socketFile.c_str());
    }
    m_socket.close();
    if (!m_zapDomain.empty()) m_context->ForgetClients(m_zapDomain);
}

std::unique_ptr<CServerSocket> CServerSocket::Bind(
    zmq::socket_type type, const EndpointAccess& access,
    const std::function<void(zmq::socket_t&)>& configure, std::string& error) {
    if (access.endpoint.starts_with(kIpc)) {
        if (auto taken = UnixSocketTaken(access.endpoint, access.endpoint.substr(kIpc.size()))) {
            error = *taken;
            return nullptr;
        }
    }
    std::unique_ptr<CServerSocket> bound(new CServerSocket(CRemoteContext::Shared(), type));
    zmq::socket_t& socket = bound->m_socket;
    try {
        socket.set(zmq::sockopt::linger, 0);
        configure(socket);
        if (access.curve) {
            bound->m_zapDomain = bound->m_context->AdmitClients(access.allowedClients, access.allowList);
            socket.set(zmq::sockopt::zap_domain, bound->m_zapDomain);
            const int enforce = 1;
            zmq_setsockopt(socket.handle(), kZapEnforceDomain, &enforce, sizeof enforce);
            socket.set(zmq::sockopt::curve_server, true);
            socket.set(zmq::sockopt::curve_secretkey, access.secretKey);
        }
        socket.bind(access.endpoint);
        bound->m_endpoint = socket.get(zmq::sockopt::last_endpoint);
        if (access.endpoint.starts_with(kIpc)) {
            const std::string file = access.endpoint.substr(kIpc.size());
            struct stat st {};
            if (::lstat(file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
                bound->m_socketFile = file;
                bound->m_socketDevice = st.st_dev;
                bound->m_socketInode = st.st_ino;
            }
            // The file is made as the umask says; the process-wide umask is
            // not changed around the bind, as other threads make files too.
            if (::chmod(file.c_str(), 0600) != 0) {
                error = "cannot make " + access.endpoint + " owner-only: " + std::strerror(errno);
                return nullptr;
            }
        }
    } catch (const zmq::error_t& failure) {
        error = failure.num() == EADDRINUSE
                    ? InUse(access.endpoint)
                    : "cannot listen on " + access.endpoint + ": " + failure.what();
        return nullptr;
    }
    return bound;
}

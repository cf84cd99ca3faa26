#include "emulator/emulatorserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "device/emulatorwire.h"
#include "device/unixsocket.h"
#include "emulator/emulatorlog.h"
#include "emulator/vantoremulator.h"
#include "platform/realtime.h"

namespace {

// How long a program that has just hung up may take to let the controller
// go before a new program is told it is busy.
constexpr auto kHangUpGrace = std::chrono::seconds(2);

// The process id of the program at the other end, -1 when not known.
int PeerPid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0) return -1;
    return int(credentials.pid);
}

// Whether the program at the other end has closed its side.
bool PeerHungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void SendBusy(int fd, int holderPid) {
    const auto pid = std::uint32_t(holderPid);
    const std::uint8_t payload[4] = {std::uint8_t(pid), std::uint8_t(pid >> 8), std::uint8_t(pid >> 16),
                                     std::uint8_t(pid >> 24)};
    EmulatorWire::Send(fd, EmulatorWire::kBusy, payload, sizeof payload);
}

}  // namespace

struct CEmulatorServer::Client {
    int fd = -1;
    std::shared_ptr<CEmulatorConnection> connection;
    std::thread reader;  // output reports from the program
    std::thread writer;  // input reports to the program
    bool released = false;  // the reader let the connection go; under the server's lock
    std::atomic<int> finishedThreads{0};

    bool Finished() const { return finishedThreads == 2; }
    void Release() {
        reader.join();
        writer.join();
        ::close(fd);
    }
};

CEmulatorServer::CEmulatorServer(CVantorEmulator& emulator) : m_emulator(emulator) {}

CEmulatorServer::~CEmulatorServer() { Stop(); }

bool CEmulatorServer::Listen(const std::string& path) {
    m_listenFd = ListenPrivately(path, 8);
    if (m_listenFd < 0) return false;
    m_path = path;
    return true;
}

void CEmulatorServer::StartAccepting() {
    if (m_listenFd >= 0 && !m_acceptThread.joinable()) m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void CEmulatorServer::Stop() {
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_listenFd < 0) return;
        m_stopping = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        for (auto& c : m_clients) ::shutdown(c->fd, SHUT_RDWR);
    }
    m_clientEnded.notify_all();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        clients.swap(m_clients);
    }
    for (auto& c : clients) {
        m_emulator.Disconnect(c->connection);
        c->Release();
    }
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
}

void CEmulatorServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        // A small send buffer keeps what waits for the program close to the
        // emulator's own bounded queue, as for a real device.
        const int sendBuffer = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        int busyPid = 0;
        auto connection = ConnectHost(PeerPid(fd), busyPid);
        if (!connection) {
            if (busyPid != 0) SendBusy(fd, busyPid);
            ::close(fd);
            continue;
        }
        const EmulatorConfig& config = m_emulator.Config();
        const std::uint8_t hello[8] = {
            std::uint8_t(config.vendorId), std::uint8_t(config.vendorId >> 8),
            std::uint8_t(config.productId), std::uint8_t(config.productId >> 8),
            std::uint8_t(config.inputLength), std::uint8_t(config.inputLength >> 8),
            std::uint8_t(config.outputLength), std::uint8_t(config.outputLength >> 8)};
        if (!EmulatorWire::Send(fd, EmulatorWire::kHello, hello, sizeof hello)) {
            m_emulator.Disconnect(connection);
            ::close(fd);
            continue;
        }
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            m_emulator.Disconnect(connection);
            ::close(fd);
            return;
        }
        // Connections that have ended give back their threads and sockets.
        m_clients.remove_if([](const std::unique_ptr<Client>& c) {
            if (!c->Finished()) return false;
            c->Release();
            return true;
        });
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->connection = std::move(connection);
        Serve(*client);
        m_clients.push_back(std::move(client));
    }
}

std::shared_ptr<CEmulatorConnection> CEmulatorServer::ConnectHost(int pid, int& busyPid) {
    // A program that closed its connection and comes straight back (or the
    // next program of a script) may find its old connection still being
    // read to the end: that one ends in a moment, so wait for it, not refuse.
    {
        std::unique_lock lock(m_mutex);
        for (auto& c : m_clients) {
            if (c->released || !PeerHungUp(c->fd)) continue;
            const Client& ending = *c;
            m_clientEnded.wait_for(lock, kHangUpGrace, [&] { return ending.released || m_stopping; });
        }
    }
    return m_emulator.Connect(pid, &busyPid);
}

void CEmulatorServer::Serve(Client& client) {
    client.reader = std::thread([this, &client] {
        // Arrival times are what the log is judged by: take them promptly.
        RequestRealTimeScheduling();
        // Reports that arrive together carry the time of that arrival.
        std::vector<std::uint8_t> received;
        std::int64_t arrived = 0;
        std::uint8_t chunk[4096];
        bool connected = true;
        while (connected) {
            std::uint8_t type;
            std::vector<std::uint8_t> payload;
            EmulatorWire::Taken taken = EmulatorWire::Taken::Incomplete;
            while (connected && (taken = EmulatorWire::TakeMessage(received, type, payload)) ==
                                    EmulatorWire::Taken::Message) {
                if (type != EmulatorWire::kOutput) continue;
                connected = m_emulator.ReceiveOutputReport(client.connection, payload.data(), payload.size(), arrived);
            }
            if (!connected || taken == EmulatorWire::Taken::Malformed) break;
            const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            arrived = CEmulatorLog::Now();
            received.insert(received.end(), chunk, chunk + n);
        }
        m_emulator.Disconnect(client.connection);  // wakes the writer
        ::shutdown(client.fd, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            client.released = true;
        }
        m_clientEnded.notify_all();
        ++client.finishedThreads;
    });
    client.writer = std::thread([&client] {
        std::vector<std::uint8_t> report;
        for (;;) {
            const HidReadResult got = client.connection->inputs.Pop(report, 1'000);
            if (got == HidReadResult::Failed) break;
            if (got == HidReadResult::NoReport) continue;
            if (!EmulatorWire::Send(client.fd, EmulatorWire::kInput, report.data(), report.size())) break;
        }
        ::shutdown(client.fd, SHUT_RDWR);  // unplugged or gone: the reader ends too
        ++client.finishedThreads;
    });
}

#include "emulator/emulatorserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "device/emulatorwire.h"
#include "device/unixsocket.h"
#include "emulator/emulatorlog.h"
#include "emulator/vantoremulator.h"
#include "platform/realtime.h"

struct CEmulatorServer::Client {
    int fd = -1;
    std::shared_ptr<CEmulatorConnection> connection;
    std::thread reader;  // output reports from the program
    std::thread writer;  // input reports to the program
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
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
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
    m_acceptThread.join();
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
        auto connection = m_emulator.Connect();
        const EmulatorConfig& config = m_emulator.Config();
        const std::uint8_t hello[8] = {
            std::uint8_t(config.vendorId), std::uint8_t(config.vendorId >> 8),
            std::uint8_t(config.productId), std::uint8_t(config.productId >> 8),
            std::uint8_t(config.inputLength), std::uint8_t(config.inputLength >> 8),
            std::uint8_t(config.outputLength), std::uint8_t(config.outputLength >> 8)};
        if (!connection || !EmulatorWire::Send(fd, EmulatorWire::kHello, hello, sizeof hello)) {
            if (connection) m_emulator.Disconnect(connection);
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
            while (connected && EmulatorWire::TakeMessage(received, type, payload)) {
                if (type != EmulatorWire::kOutput) continue;
                connected = m_emulator.ReceiveOutputReport(client.connection, payload.data(), payload.size(), arrived);
            }
            if (!connected) break;
            const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            arrived = CEmulatorLog::Now();
            received.insert(received.end(), chunk, chunk + n);
        }
        m_emulator.Disconnect(client.connection);  // wakes the writer
        ::shutdown(client.fd, SHUT_RDWR);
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

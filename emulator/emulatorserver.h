#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CVantorEmulator;

// Serves the emulator to programs on a Unix socket (mode 0600): each
// connection is one opened device, told the controller's identity and
// report lengths first. While the emulator is unplugged connections are
// refused by hanging up at once.
class CEmulatorServer {
public:
    explicit CEmulatorServer(CVantorEmulator& emulator);
    ~CEmulatorServer();
    CEmulatorServer(const CEmulatorServer&) = delete;
    CEmulatorServer& operator=(const CEmulatorServer&) = delete;

    // Listens on path (a stale socket there is replaced); false with errno set on failure.
    bool Listen(const std::string& path);
    void Stop();

private:
    struct Client;
    void AcceptLoop();
    void Serve(Client& client);

    CVantorEmulator& m_emulator;
    std::string m_path;
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::list<std::unique_ptr<Client>> m_clients;
    bool m_stopping = false;
};

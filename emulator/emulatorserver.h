#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CEmulatorConnection;
class CVantorEmulator;

// Serves the emulator to programs on a Unix socket (mode 0600), one at a
// time: the connection is the opened device, told the controller's
// identity and report lengths first. A second program is told who holds the
// controller ('B' and that program's process id) and hung up on; so is
// every program while the emulator is unplugged, without a word.
class CEmulatorServer {
public:
    explicit CEmulatorServer(CVantorEmulator& emulator);
    ~CEmulatorServer();
    CEmulatorServer(const CEmulatorServer&) = delete;
    CEmulatorServer& operator=(const CEmulatorServer&) = delete;

    // Listens on path (a stale socket there is replaced, a live one is not:
    // errno EADDRINUSE); false with errno set on failure. Programs that
    // connect wait for their hello until StartAccepting.
    bool Listen(const std::string& path);
    void StartAccepting();
    // Hangs up on every program and removes the socket.
    void Stop();

private:
    struct Client;
    void AcceptLoop();
    // The emulator's connection for a program, or nullptr and busyPid.
    std::shared_ptr<CEmulatorConnection> ConnectHost(int pid, int& busyPid);
    void Serve(Client& client);

    CVantorEmulator& m_emulator;
    std::string m_path;
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_clientEnded;  // a client's reader let its connection go
    std::list<std::unique_ptr<Client>> m_clients;
    bool m_stopping = false;
};

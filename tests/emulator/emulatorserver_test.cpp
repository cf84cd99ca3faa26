// One program at a time: the emulator served on a socket and in process.

#include "emulator/emulatorserver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/emulatorwire.h"
#include "device/socketbackend.h"
#include "device/unixsocket.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"
#include "tempdir.h"

namespace {

// The events of a log with the process each names: "connect 123".
std::vector<std::string> Events(const std::vector<EmulatorLogEntry>& log) {
    // A disconnect goes in without a process number.
    std::vector<std::string> events;
    for (const auto& e : log) {
        if (e.event == "connect" || e.event == "refused") events.push_back(e.event + " " + std::to_string(e.pid));
        if (e.event == "disconnect") events.push_back(e.event);
    }
    return events;
}

class EmulatorServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.Open(temp / "emu.log"));
        ASSERT_TRUE(server.Listen(path));
        server.StartAccepting();
    }

    std::vector<EmulatorLogEntry> Log() {
        log.Flush();
        return ReadEmulatorLog(temp / "emu.log");
    }

    // Declared in the order of use: the path lies in temp, the emulator writes to log and the
    // server serves the emulator, so each outlives what depends on it.
    TempDir temp;
    const std::string path = (temp / "emu.sock").string();
    CEmulatorLog log;
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    CEmulatorServer server{emulator};
    CSocketBackend backend{path};
    // Client and server run in this same process, so a connection made through backend is logged
    // with this number.
    const std::string me = std::to_string(::getpid());
};

// A process of its own that connects to the emulator and holds it until
// told to go.
class HoldingProcess {
public:
    // Two pipes tie the processes together. The child writes one byte to connected when it has the
    // emulator, then blocks on release until the parent closes its end. If the setup fails, m_pid
    // stays -1.
    explicit HoldingProcess(const std::string& path) {
        sockaddr_un address;
        int connected[2], release[2];
        if (!UnixSocketAddress(path, address) || ::pipe(connected) != 0 || ::pipe(release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(connected[0]);
            ::close(release[1]);
            // The child has closed its own copy of release[1]; with that open, its read below
            // would never see the pipe end.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char hello[16];
            // A connect can succeed before the server has accepted. Holding is proved by the
            // hello: 11 bytes, of which MSG_WAITALL waits for all.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::recv(fd, hello, 3 + 8, MSG_WAITALL) == 11 && hello[0] == EmulatorWire::kHello) {
                (void)!::write(connected[1], "c", 1);
                (void)!::read(release[0], hello, 1);
            }
            ::_exit(0);
        }
        ::close(connected[1]);
        ::close(release[0]);
        m_connected = connected[0];
        m_release = release[1];
    }
    ~HoldingProcess() {
        ::close(m_release);  // it goes
        ::close(m_connected);
        // Without the check, a failed fork would make this wait for any child, as -1 means to
        // waitpid.
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }

    // Whether it holds the emulator, within a few seconds.
    bool Holds() {
        // If the child exits without sending the byte, the pipe ends, poll returns at once and
        // read gives 0, so the answer is false before the 5 s are up.
        pollfd p{m_connected, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 5'000) == 1 && ::read(m_connected, &c, 1) == 1;
    }
    int Pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_connected = -1;
    int m_release = -1;
};

}  // namespace

TEST_F(EmulatorServerTest, ASecondProgramIsToldWhoHoldsTheController) {
    HidOpened first = backend.Open(path);
    ASSERT_TRUE(first.device);
    const HidOpened second = backend.Open(path);
    EXPECT_FALSE(second.device);
    // Both opens come from this process, so the holder is itself.
    EXPECT_EQ(second.busyPid, ::getpid());

    // The first is served on as before.
    std::uint8_t input[65];
    EXPECT_EQ(first.device->Read(input, sizeof input, 1'000), HidReadResult::Report);
    std::uint8_t modeOnline[65] = {0, 0x88};
    EXPECT_TRUE(first.device->Write(modeOnline, sizeof modeOnline));

    // Once it closes, the next program gets the controller at once, after
    // everything the first one sent.
    first.device.reset();
    const HidOpened third = backend.Open(path);
    EXPECT_TRUE(third.device);
    EXPECT_EQ(third.busyPid, 0);

    const auto entries = Log();
    EXPECT_EQ(Events(entries),
              (std::vector<std::string>{"connect " + me, "refused " + me, "disconnect", "connect " + me}));
    const auto reports = OutputReports(entries);
    // The report was sent just before the close, and is logged all the same.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].what, "mode online");
}

TEST_F(EmulatorServerTest, TheHolderIsTheConnectedProcess) {
    HoldingProcess holder(path);
    // Waited for, or the open below might get in first.
    ASSERT_TRUE(holder.Holds());
    const HidOpened refused = backend.Open(path);
    EXPECT_FALSE(refused.device);
    // A number other than this process's own, so naming the server's process instead would fail
    // here.
    EXPECT_EQ(refused.busyPid, holder.Pid());
}

TEST_F(EmulatorServerTest, UnpluggedHangsUpWithoutNamingAnyone) {
    emulator.Unplug();
    const HidOpened opened = backend.Open(path);
    EXPECT_FALSE(opened.device);
    // Zero sets this apart from a refusal because of a holder.
    EXPECT_EQ(opened.busyPid, 0);
}

TEST(EmulatorBackendTest, TakesOneHostAtATime) {
    CVantorEmulator emulator{EmulatorConfig{}};
    CEmulatorBackend backend{emulator};
    HidOpened first = backend.Open("emulator");
    ASSERT_TRUE(first.device);
    const HidOpened second = backend.Open("emulator");
    EXPECT_FALSE(second.device);
    EXPECT_EQ(second.busyPid, ::getpid());

    std::uint8_t input[65];
    EXPECT_EQ(first.device->Read(input, sizeof input, 1'000), HidReadResult::Report);
    first.device.reset();
    // The device closes again at the end of this statement.
    EXPECT_TRUE(backend.Open("emulator").device);
}

// vantor4-emu as a job of a terminal, refusing to start, and its default socket.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "childprocess.h"
#include "device/socketbackend.h"
#include "device/unixsocket.h"
#include "emulator/devicechoice.h"
#include "emulator/emulatorlogreader.h"
#include "scopedenvironment.h"
#include "tempdir.h"

namespace {

// A program as a background job of a terminal of its own: a pseudo-terminal
// is the controlling terminal of a new session whose leader, a helper
// process, holds the foreground; the program runs in a process group of its
// own with the terminal as standard input and a pipe as standard output.
class TerminalJob {
public:
    explicit TerminalJob(const std::vector<std::string>& argv) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const std::string terminal = ::ptsname(m_master);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int out[2], command[2], status[2];
        if (::pipe(out) != 0 || ::pipe(command) != 0 || ::pipe(status) != 0) return;
        m_leader = ::fork();
        if (m_leader == 0) {
            // The test's ends: the leader sees the test go by its command pipe's end.
            ::close(out[0]);
            ::close(command[1]);
            ::close(status[0]);
            Lead(terminal.c_str(), args.data(), out[1], command[0], status[1]);
        }
        ::close(out[1]);
        ::close(command[0]);
        ::close(status[1]);
        m_stdout = out[0];
        m_command = command[1];
        m_status = status[0];
    }
    ~TerminalJob() {
        ::close(m_command);  // the leader kills the job and goes
        if (m_leader > 0) ::waitpid(m_leader, nullptr, 0);
        ::close(m_stdout);
        ::close(m_status);
        ::close(m_master);
    }

    bool Type(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(m_master, text.data(), text.size()) == ssize_t(text.size());
    }
    // The job's process group becomes the terminal's foreground, and is continued.
    void BringToForeground() { (void)!::write(m_command, "f", 1); }
    // What became of the job within timeoutMs: 's' stopped, 'x' exited, 0 nothing yet.
    char Became(int timeoutMs) {
        pollfd p{m_status, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, timeoutMs) != 1 || ::read(m_status, &c, 1) != 1) return 0;
        return c;
    }
    // Reads the job's output until a line contains text.
    bool SaysLine(const std::string& text) {
        for (;;) {
            const auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                const std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (line.find(text) != std::string::npos) return true;
                continue;
            }
            pollfd p{m_stdout, POLLIN, 0};
            char chunk[256];
            if (::poll(&p, 1, 5'000) != 1) return false;
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

private:
    // The session leader, in the forked child: async-signal-safe calls only.
    [[noreturn]] static void Lead(const char* terminal, char** args, int out, int command, int status) {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &chld, nullptr);
        const int childFd = ::signalfd(-1, &chld, 0);
        int tty = -1;
        if (::setsid() < 0 || (tty = ::open(terminal, O_RDWR)) < 0) ::_exit(1);  // now its controlling terminal
        const pid_t job = ::fork();
        if (job == 0) {
            ::close(command);
            ::close(status);
            ::setpgid(0, 0);
            ::sigprocmask(SIG_UNBLOCK, &chld, nullptr);
            ::dup2(tty, 0);
            ::dup2(out, 1);
            ::execv(args[0], args);
            ::_exit(127);
        }
        ::setpgid(job, job);
        for (;;) {
            pollfd fds[2] = {{command, POLLIN, 0}, {childFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents) {
                char c;
                if (::read(command, &c, 1) != 1) break;  // the test is done
                ::tcsetpgrp(tty, job);
                ::kill(-job, SIGCONT);
            }
            if (fds[1].revents) {
                signalfd_siginfo info;
                (void)!::read(childFd, &info, sizeof info);
                int st;
                while (::waitpid(job, &st, WNOHANG | WUNTRACED) > 0) {
                    (void)!::write(status, WIFSTOPPED(st) ? "s" : "x", 1);
                    if (!WIFSTOPPED(st)) ::_exit(0);
                }
            }
        }
        ::kill(-job, SIGKILL);
        ::kill(-job, SIGCONT);
        ::waitpid(job, nullptr, 0);
        ::_exit(0);
    }

    int m_master = -1;
    int m_leader = -1;
    int m_stdout = -1;
    int m_command = -1;
    int m_status = -1;
    std::string m_buffer;
};

// One command on the emulator's control socket and its reply line; empty
// when none came within a few seconds.
std::string Control(const std::string& path, const std::string& command) {
    sockaddr_un address;
    if (!UnixSocketAddress(path, address)) return "";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, (command + "\n").data(), command.size() + 1, MSG_NOSIGNAL) == ssize_t(command.size() + 1)) {
        char chunk[256];
        pollfd p{fd, POLLIN, 0};
        while (reply.find('\n') == std::string::npos && ::poll(&p, 1, 5'000) == 1) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            reply.append(chunk, std::size_t(n));
        }
    }
    ::close(fd);
    return reply.substr(0, reply.find('\n'));
}


}  // namespace

TEST(EmuTerminalTest, ABackgroundJobLeavesTheTerminalToTheForeground) {
    TempDir temp;
    const std::string control = (temp / "control.sock").string();
    TerminalJob emu({VANTOR4_EMU, "--socket", (temp / "emu.sock").string(), "--control", control});
    ASSERT_TRUE(emu.SaysLine("listening on"));

    // Typed while it is in the background: meant for the foreground, not for it.
    ASSERT_TRUE(emu.Type("mode 2"));
    EXPECT_EQ(Control(control, "state").rfind("selector 5 (Manual)", 0), 0u);  // running, not stopped
    EXPECT_EQ(emu.Became(0), 0);

    // Brought to the foreground it takes up what waits on the terminal.
    emu.BringToForeground();
    EXPECT_TRUE(emu.SaysLine("selector 2 (TTL Control Input)"));
    ASSERT_TRUE(emu.Type("quit"));
    EXPECT_TRUE(emu.SaysLine("bye"));
    EXPECT_EQ(emu.Became(5'000), 'x');
}

TEST(EmuTerminalTest, ConsoleReadsTheTerminalEvenInTheBackground) {
    TempDir temp;
    TerminalJob emu({VANTOR4_EMU, "--socket", (temp / "emu.sock").string(), "--console"});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    ASSERT_TRUE(emu.Type("state"));
    EXPECT_EQ(emu.Became(5'000), 's');  // it read its terminal from the background: the terminal stopped it
    emu.BringToForeground();
    EXPECT_TRUE(emu.SaysLine("selector 5 (Manual)"));
}

TEST(EmuTerminalTest, RefusesToStartAndSaysWhy) {
    TempDir temp;
    const std::string socket = (temp / "emu.sock").string();
    const std::string logPath = (temp / "emu.log").string();
    ChildProcess first({VANTOR4_EMU, "--socket", socket, "--log", logPath});
    ASSERT_TRUE(first.SaysLine("listening on"));

    struct Case {
        std::string options;
        std::string message;
    };
    const std::string noFolder = (temp / "none" / "emu.log").string();
    const Case cases[] = {
        {"--socket " + socket + " --log " + logPath,
         "vantor4-emu: cannot listen on " + socket + ": another emulator is listening there"},
        {"--socket " + (temp / "other.sock").string() + " --log " + noFolder,
         "vantor4-emu: cannot write the log " + noFolder + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        ChildProcess second({"/bin/sh", "-c", std::string("exec ") + VANTOR4_EMU + " " + c.options + " 2>&1"});
        EXPECT_EQ(second.ReadLine(5'000), c.message);
        EXPECT_EQ(second.Wait(), 2);
    }

    // The first is untouched: still reached at its socket, its log its own.
    CSocketBackend backend(socket);
    EXPECT_TRUE(backend.Open(socket).device);
    first.WriteLine("quit");
    ASSERT_EQ(first.Wait(), 0);
    std::vector<EmulatorLogEntry> starts;
    for (const auto& e : ReadEmulatorLog(logPath)) {
        if (e.event == "start") starts.push_back(e);
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GT(starts[0].pid, 0);
    EXPECT_EQ(ReadEmulatorLog(logPath).front().event, "start");
}

TEST(DefaultEmulatorSocketTest, FollowsXdgRuntimeDir) {
    const std::string fallback = "/tmp/vantor4-emu-" + std::to_string(::getuid()) + ".sock";
    struct Case {
        const char* runtimeDir;
        std::string expected;
    };
    const Case cases[] = {
        {"/run/user/4321", "/run/user/4321/vantor4-emu.sock"},
        {"", fallback},
        {nullptr, fallback},
    };
    for (const Case& c : cases) {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(DefaultEmulatorSocket(), c.expected) << (c.runtimeDir ? c.runtimeDir : "unset");
    }
}

TEST(DefaultEmulatorSocketTest, EmulatorAloneReachesTheEmulatorStartedPlainly) {
    TempDir temp;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.Path().c_str());
    ChildProcess emu({VANTOR4_EMU});  // inherits XDG_RUNTIME_DIR
    ASSERT_TRUE(emu.SaysLine("listening on " + DefaultEmulatorSocket()));

    std::string error;
    const DeviceChoice choice = ChooseDevice("emulator:", error);
    ASSERT_TRUE(choice.backend) << error;
    std::string path;
    ASSERT_TRUE(choice.backend->BeginEnumeration());
    ASSERT_EQ(choice.backend->GetInterface(0, path), CHidBackend::Interface::Present);
    EXPECT_EQ(path, DefaultEmulatorSocket());
    const HidOpened opened = choice.backend->Open(path);
    ASSERT_TRUE(opened.device);
    std::uint8_t input[65];
    EXPECT_EQ(opened.device->Read(input, sizeof input, 1'000), HidReadResult::Report);
}

// vantor4-emu: the Vantor-4 emulator as a process of its own. Programs reach
// it at a Unix socket (--device emulator:PATH); a person drives its selector
// and run button with commands on standard input or a control socket.
// Started as a background job of a terminal it leaves standard input to the
// foreground, and takes it up when it is brought there.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/emulatorwire.h"
#include "device/unixsocket.h"
#include "emulator/devicechoice.h"
#include "emulator/emulatorconsole.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorserver.h"
#include "emulator/vantoremulator.h"

namespace {

const char kUsage[] =
    "Usage: vantor4-emu [OPTIONS]\n"
    "\n"
    "Emulates the Vantor-4 perfusion controller for vantor4 and vantor4-cli\n"
    "(--device emulator:SOCKET).\n"
    "\n"
    "  --socket PATH            where programs connect (default\n"
    "                           $XDG_RUNTIME_DIR/vantor4-emu.sock, or\n"
    "                           /tmp/vantor4-emu-UID.sock without XDG_RUNTIME_DIR;\n"
    "                           --device emulator: alone means the same)\n"
    "  --log FILE               log every report received and every valve change\n"
    "                           as JSON lines\n"
    "  --input-interval-ms N    one input report every N ms (default 10)\n"
    "  --vid HEX --pid HEX      USB vendor and product (default 270F 0458)\n"
    "  --in-len N --out-len N   report lengths with the report id (default 65 65)\n"
    "  --mode CODE              selector at start: 1 Host Manual, 2 TTL Control\n"
    "                           Input, 3 Off-line, 4 On-line, 5 Manual (default 5)\n"
    "  --control PATH           a second socket taking the commands below\n"
    "  --console                read commands from standard input even as a\n"
    "                           background job of its terminal (the shell then\n"
    "                           stops it until it is brought to the foreground)\n"
    "\n"
    "Commands, one per line: mode CODE, run, unplug, plug, state, quit.\n"
    "They are read from standard input unless it is the terminal of a job in\n"
    "the background, and from the control socket.\n"
    "\n"
    "One program at a time is served; another is told which process holds the\n"
    "emulator. A second emulator is not started on a socket where one listens\n"
    "(exit status 2).\n";

bool ParseNumber(const std::string& text, int base, long lo, long hi, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, base);
    return errno == 0 && end && *end == '\0' && !text.empty() && value >= lo && value <= hi;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vantor4-emu: %s\n", message.c_str());
    return 2;
}

struct Options {
    EmulatorConfig config;
    std::string socketPath = DefaultEmulatorSocket();
    std::string logPath;
    std::string controlPath;
    bool console = false;  // read standard input even in the background
};

// false with a message when an option is wrong.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--console") {
            o.console = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "option " + option + " needs a value (or unknown option); try --help";
            return false;
        }
        const std::string value = argv[++i];
        long n = 0;
        auto number = [&](int base, long lo, long hi) {
            if (ParseNumber(value, base, lo, hi, n)) return true;
            error = option + " takes " + (base == 16 ? "a hexadecimal number" : "a number") + " from " +
                    std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        };
        if (option == "--socket") {
            o.socketPath = value;
        } else if (option == "--log") {
            o.logPath = value;
        } else if (option == "--control") {
            o.controlPath = value;
        } else if (option == "--input-interval-ms") {
            if (!number(10, 1, 60'000)) return false;
            o.config.inputIntervalMs = int(n);
        } else if (option == "--vid") {
            if (!number(16, 0, 0xFFFF)) return false;
            o.config.vendorId = std::uint16_t(n);
        } else if (option == "--pid") {
            if (!number(16, 0, 0xFFFF)) return false;
            o.config.productId = std::uint16_t(n);
        } else if (option == "--in-len") {
            if (!number(10, 3, long(EmulatorWire::kMaxPayload))) return false;
            o.config.inputLength = int(n);
        } else if (option == "--out-len") {
            if (!number(10, 4, long(EmulatorWire::kMaxPayload))) return false;
            o.config.outputLength = int(n);
        } else if (option == "--mode") {
            if (!number(10, 1, 5)) return false;
            o.config.selectorCode = int(n);
        } else {
            error = "unknown option " + option + "; try --help";
            return false;
        }
    }
    return true;
}

// Whether standard input is ours to read now: always with --console;
// otherwise unless it is our controlling terminal and another process group
// is in its foreground (reading it would get this job stopped by SIGTTIN).
bool StandardInputIsOurs(bool console) {
    if (console || !::isatty(0)) return true;
    const pid_t foreground = ::tcgetpgrp(0);
    return foreground < 0 || foreground == ::getpgrp();
}

std::string ListenFailure(const std::string& path) {
    if (errno == EADDRINUSE) return "cannot listen on " + path + ": another emulator is listening there";
    return "cannot listen on " + path + ": " + std::strerror(errno);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) return Fail(error);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // SIGINT and SIGTERM end the emulator through the main loop; SIGCONT,
    // which the shell sends on bg and fg, has it look at its terminal again.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A read that races a move to the background fails (EIO) instead of
    // stopping the emulator; with --console the shell's job control holds.
    if (!options.console) ::signal(SIGTTIN, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);

    CEmulatorLog log;
    CVantorEmulator emulator(options.config, &log);
    CEmulatorServer server(emulator);
    // The socket first: an emulator refused there must not write into the
    // log of the one that holds it.
    if (!server.Listen(options.socketPath)) return Fail(ListenFailure(options.socketPath));
    if (!options.logPath.empty() && !log.Open(options.logPath)) return Fail(log.Failure());
    log.Start(CEmulatorLog::Now(), int(::getpid()), options.socketPath, options.config);
    server.StartAccepting();
    int controlFd = -1;
    if (!options.controlPath.empty() && (controlFd = ListenPrivately(options.controlPath, 4)) < 0) {
        return Fail(ListenFailure(options.controlPath));
    }
    std::printf("vantor4-emu: listening on %s (vendor %04X, product %04X); connect with --device emulator:%s\n",
                options.socketPath.c_str(), options.config.vendorId, options.config.productId,
                options.socketPath.c_str());
    std::printf("commands: mode CODE, run, unplug, plug, state, quit\n");

    std::map<int, std::string> controlClients;  // fd -> partial line
    bool stdinOpen = true;
    std::string stdinLine;
    bool quit = false;
    while (!quit) {
        const bool stdinOurs = stdinOpen && StandardInputIsOurs(options.console);
        std::vector<pollfd> fds = {{signalFd, POLLIN, 0}, {stdinOurs ? 0 : -1, POLLIN, 0},
                                   {controlFd, POLLIN, 0}};
        for (const auto& [fd, pending] : controlClients) fds.push_back({fd, POLLIN, 0});
        // In the background, a look at the terminal each second as well, for
        // shells that bring a running job forward without a SIGCONT.
        const int timeoutMs = stdinOpen && !stdinOurs ? 1'000 : -1;
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            signalfd_siginfo info;
            if (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info) && info.ssi_signo == SIGCONT) continue;
            break;  // SIGINT or SIGTERM
        }
        // Runs each whole line of buf and hands each reply to answer.
        auto runLines = [&](std::string& buf, auto answer) {
            for (std::size_t nl; (nl = buf.find('\n')) != std::string::npos && !quit;) {
                const std::string reply = RunEmulatorCommand(emulator, buf.substr(0, nl), quit);
                buf.erase(0, nl + 1);
                if (!reply.empty()) answer(reply + "\n");
            }
        };
        char chunk[512];
        if (fds[1].revents) {
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            // EIO: moved to the background since the poll; the next turn sees it.
            const bool retry = n < 0 && (errno == EINTR || (errno == EIO && !StandardInputIsOurs(options.console)));
            if (n > 0) {
                stdinLine.append(chunk, std::size_t(n));
                runLines(stdinLine, [](const std::string& reply) { std::fputs(reply.c_str(), stdout); });
            } else if (!retry) {
                stdinOpen = false;  // keep running until a signal or quit
            }
        }
        if (fds[2].revents) {
            const int client = ::accept4(controlFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) controlClients[client];
        }
        for (std::size_t i = 3; i < fds.size() && !quit; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fds[i].fd);
                controlClients.erase(fds[i].fd);
                continue;
            }
            std::string& buf = controlClients[fds[i].fd];
            buf.append(chunk, std::size_t(n));
            const int fd = fds[i].fd;
            runLines(buf, [fd](const std::string& reply) {
                (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            });
        }
    }

    for (const auto& [fd, pending] : controlClients) ::close(fd);
    if (controlFd >= 0) {
        ::close(controlFd);
        ::unlink(options.controlPath.c_str());
    }
    server.Stop();
    return 0;
}

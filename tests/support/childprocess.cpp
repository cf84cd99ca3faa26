/*
 * Starts a program with its standard input and output joined to two pipes, and talks to it line by
 * line. Output is gathered in a buffer that outlasts each call, so bytes read past one newline
 * serve the next ReadLine. A process id above zero means there is a child still to be reaped; Wait
 * and the destructor both rely on that.
 */
#include "childprocess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the started program. The copies dup2 makes on 0 and
    // 1 don't inherit the flag, so just those two survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (const std::string& e : extraEnv) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());  // a bare name is looked up on PATH
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
}

ChildProcess::~ChildProcess() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stdout >= 0) ::close(m_stdout);
}

bool ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(m_stdin, text.data(), text.size()) == ssize_t(text.size());
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines are served before the deadline is looked at, so one already received is
        // returned even with a timeout of 0.
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_stdout, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline check decides.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        // At the end of output, an unfinished last line stays in the buffer and is not returned.
        if (n <= 0) return std::nullopt;
        m_buffer.append(chunk, std::size_t(n));
    }
}

bool ChildProcess::SaysLine(const std::string& text, int timeoutMs) {
    while (auto line = ReadLine(timeoutMs)) {
        if (line->find(text) != std::string::npos) return true;
    }
    return false;
}

void ChildProcess::Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // Forgetting the reaped id keeps Signal and the destructor from reaching a process that has
    // since been given the same number.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

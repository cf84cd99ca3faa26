#pragma once

#include <optional>
#include <string>
#include <vector>

// A program run by a test, with its standard input and output on pipes.
// Killed and reaped when the object goes, if it is still running.
class ChildProcess {
public:
    // extraEnv: "NAME=value" entries added to the test's environment.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool WriteLine(const std::string& line);
    // The next line of its standard output, without the newline; nothing
    // when none came within the timeout or the output ended.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Reads lines until one contains text; false when the output ended or a
    // line took longer than timeoutMs to come.
    bool SaysLine(const std::string& text, int timeoutMs = 5'000);
    void Signal(int signal);
    int Pid() const { return m_pid; }
    // Waits for it to end; its exit status, or -1 when it was killed by a signal.
    int Wait();

private:
    int m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
};

#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct EmulatorConfig;

// The emulator's log: one JSON object per line, each stamped with
// CLOCK_MONOTONIC nanoseconds when it happened. A thread of its own writes
// and flushes each line at once, so the emulator never waits for the disk.
// A log that cannot be written is said once on standard error; the emulator
// goes on without it.
class CEmulatorLog {
public:
    CEmulatorLog() = default;
    ~CEmulatorLog();
    CEmulatorLog(const CEmulatorLog&) = delete;
    CEmulatorLog& operator=(const CEmulatorLog&) = delete;

    // Appends to path; false when it cannot be opened, Failure() then says why.
    bool Open(const std::string& path);
    // Why the log could not be opened or written, naming the file; empty
    // while all is well.
    std::string Failure() const;

    // The emulator started: its process, where it listens and what it is.
    void Start(std::int64_t tNs, int pid, const std::string& socketPath, const EmulatorConfig& config);
    // An output report as received: its 4 meaningful bytes, its length, what
    // it asks for, and why it was refused (empty when it was accepted).
    void OutputReport(std::int64_t tNs, const std::uint8_t* data, std::size_t length,
                      const std::string& what, const std::string& error);
    // A host connected, or was refused because another one (holderPid) is.
    void Connect(std::int64_t tNs, int pid);
    void Refused(std::int64_t tNs, int pid, int holderPid);
    // Any other happening: "disconnect", "unplug", "plug".
    void Event(std::int64_t tNs, const char* event);
    // The valves changed, by the host's output report or the off-line program.
    void Valves(std::int64_t tNs, std::uint8_t state, const char* source);

    // Waits until every line so far is in the file (or failed to get there).
    void Flush();

    // CLOCK_MONOTONIC now, in nanoseconds.
    static std::int64_t Now();

private:
    void Line(std::string line);
    void WriteLoop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_lines;
    std::size_t m_unwritten = 0;  // queued or being written
    bool m_stopping = false;
    std::string m_path;
    std::string m_failure;
    std::FILE* m_file = nullptr;
    std::thread m_writer;
};

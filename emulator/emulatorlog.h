#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The emulator's log: one JSON object per line, each stamped with
// CLOCK_MONOTONIC nanoseconds when it happened. A thread of its own writes
// and flushes each line at once, so the emulator never waits for the disk.
class CEmulatorLog {
public:
    CEmulatorLog() = default;
    ~CEmulatorLog();
    CEmulatorLog(const CEmulatorLog&) = delete;
    CEmulatorLog& operator=(const CEmulatorLog&) = delete;

    // Appends to path; false (with errno set) when it cannot be opened.
    bool Open(const std::string& path);

    // An output report as received: its 4 meaningful bytes, its length, and
    // why it was refused (empty when it was accepted).
    void OutputReport(std::int64_t tNs, const std::uint8_t* data, std::size_t length,
                      const std::string& error);
    // Any other happening: "connect", "disconnect", "unplug", "plug".
    void Event(std::int64_t tNs, const char* event);
    // The valves changed, by the host's output report or the off-line program.
    void Valves(std::int64_t tNs, std::uint8_t state, const char* source);

    // Waits until every line so far is in the file.
    void Flush();

    // CLOCK_MONOTONIC now, in nanoseconds.
    static std::int64_t Now();

private:
    void Line(std::string line);
    void WriteLoop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_lines;
    std::size_t m_unwritten = 0;  // queued or being written
    bool m_stopping = false;
    std::FILE* m_file = nullptr;
    std::thread m_writer;
};

#include "emulator/emulatorlog.h"

#include <time.h>

CEmulatorLog::~CEmulatorLog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_writer.joinable()) m_writer.join();
    if (m_file) std::fclose(m_file);
}

bool CEmulatorLog::Open(const std::string& path) {
    if (m_file) return false;  // one log for the emulator's life
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) return false;
    m_writer = std::thread([this] { WriteLoop(); });
    return true;
}

void CEmulatorLog::WriteLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        if (m_lines.empty()) return;  // stopping, everything written
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        lock.unlock();
        std::fputs(line.c_str(), m_file);
        std::fputc('\n', m_file);
        std::fflush(m_file);
        lock.lock();
        if (--m_unwritten == 0) m_cv.notify_all();
    }
}

void CEmulatorLog::Flush() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_unwritten == 0; });
}

std::int64_t CEmulatorLog::Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void CEmulatorLog::OutputReport(std::int64_t tNs, const std::uint8_t* data, std::size_t length,
                                const std::string& error) {
    char hex[9] = "00000000";
    for (std::size_t i = 0; i < 4 && i < length; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", data[i]);
    }
    std::string line = "{\"t_ns\": " + std::to_string(tNs) + ", \"data\": \"" + hex +
                       "\", \"len\": " + std::to_string(length);
    if (!error.empty()) line += ", \"error\": \"" + error + "\"";
    Line(line + "}");
}

void CEmulatorLog::Event(std::int64_t tNs, const char* event) {
    Line("{\"t_ns\": " + std::to_string(tNs) + ", \"event\": \"" + event + "\"}");
}

void CEmulatorLog::Valves(std::int64_t tNs, std::uint8_t state, const char* source) {
    Line("{\"t_ns\": " + std::to_string(tNs) + ", \"event\": \"valves\", \"state\": " +
         std::to_string(state) + ", \"source\": \"" + source + "\"}");
}

void CEmulatorLog::Line(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_file) return;
        m_lines.push_back(std::move(line));
        ++m_unwritten;
    }
    m_cv.notify_all();
}

#include "emulator/emulatorlog.h"

#include <time.h>

CEmulatorLog::~CEmulatorLog() {
    if (m_file) std::fclose(m_file);
}

bool CEmulatorLog::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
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

void CEmulatorLog::Line(const std::string& line) {
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

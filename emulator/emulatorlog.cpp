/*
 * Formats emulator events as JSON lines and hands them to a writer thread. The event methods build
 * their text in the calling thread, and Line queues it under the mutex; WriteLoop takes lines off
 * in order and writes them with the mutex released. One condition variable serves both the writer,
 * waiting for lines, and Flush, waiting for the unwritten count to reach zero. Until Open succeeds
 * there is no writer, and lines are dropped.
 */
#include "emulator/emulatorlog.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "emulator/emulatorconfig.h"

namespace {

// text as a JSON string, quotes included.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Leaves the object open: each caller adds its fields and the closing brace.
std::string Stamp(std::int64_t tNs) { return "{\"t_ns\": " + std::to_string(tNs); }

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

CEmulatorLog::~CEmulatorLog() {
    {
        // Set under the mutex so that the writer can't miss it between testing its condition and
        // going to sleep. The writer empties the queue before it ends, so the file may be closed
        // only after the join.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_writer.joinable()) m_writer.join();
    if (m_file) std::fclose(m_file);
}

bool CEmulatorLog::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // One log per object: a second Open is refused, but one that failed can be tried again, since
    // m_file is still null.
    if (m_file) {
        m_failure = "cannot write the log " + path + ": the emulator already logs to " + m_path;
        return false;
    }
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) {
        m_failure = "cannot write the log " + path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    m_failure.clear();
    // Started last, once the file and path are set; the new thread waits on the mutex until Open
    // returns.
    m_writer = std::thread([this] { WriteLoop(); });
    return true;
}

std::string CEmulatorLog::Failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void CEmulatorLog::WriteLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        if (m_lines.empty()) return;  // stopping, everything written
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        const bool failedBefore = !m_failure.empty();
        // Callers of Line can queue more during a slow write. m_file needs no lock here, as it
        // stays the same from before this thread starts until after it is joined.
        lock.unlock();
        line += '\n';
        // Cleared so that an old error isn't reported for this write; if the failure sets none,
        // EIO stands in.
        errno = 0;
        const bool written = std::fputs(line.c_str(), m_file) >= 0 && std::fflush(m_file) == 0;
        const int err = errno;
        lock.lock();
        // Only the first failure is recorded and printed; later lines are still tried.
        if (!written && !failedBefore) {
            m_failure = "cannot write the log " + m_path + ": " + std::strerror(err ? err : EIO);
            std::fprintf(stderr, "emulator: %s\n", m_failure.c_str());
        }
        // Counted down after the write, not when the line leaves the queue, so Flush also waits
        // for the line in hand. A failed line counts too, or Flush would never return.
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

void CEmulatorLog::Start(std::int64_t tNs, int pid, const std::string& socketPath,
                         const EmulatorConfig& config) {
    Line(Stamp(tNs) + ", \"event\": \"start\", \"pid\": " + std::to_string(pid) +
         ", \"socket\": " + Quoted(socketPath) + ", \"vendor\": \"" + Hex4(config.vendorId) +
         "\", \"product\": \"" + Hex4(config.productId) + "\", \"in_len\": " +
         std::to_string(config.inputLength) + ", \"out_len\": " + std::to_string(config.outputLength) + "}");
}

void CEmulatorLog::OutputReport(std::int64_t tNs, const std::uint8_t* data, std::size_t length,
                                const std::string& what, const std::string& error) {
    char hex[9] = "00000000";
    // At most four bytes are shown, while "len" still gives the full length received.
    for (std::size_t i = 0; i < 4 && i < length; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", data[i]);
    }
    std::string line = Stamp(tNs) + ", \"data\": \"" + hex + "\", \"len\": " + std::to_string(length) +
                       ", \"what\": " + Quoted(what);
    // The key is left out altogether for an accepted report.
    if (!error.empty()) line += ", \"error\": " + Quoted(error);
    Line(line + "}");
}

void CEmulatorLog::Connect(std::int64_t tNs, int pid) {
    Line(Stamp(tNs) + ", \"event\": \"connect\", \"pid\": " + std::to_string(pid) + "}");
}

void CEmulatorLog::Refused(std::int64_t tNs, int pid, int holderPid) {
    Line(Stamp(tNs) + ", \"event\": \"refused\", \"pid\": " + std::to_string(pid) +
         ", \"holder\": " + std::to_string(holderPid) + "}");
}

void CEmulatorLog::Event(std::int64_t tNs, const char* event) {
    Line(Stamp(tNs) + ", \"event\": " + Quoted(event) + "}");
}

// The state is written as a decimal number: channels 1 and 4 open, 0x09, appear as 9.
void CEmulatorLog::Valves(std::int64_t tNs, std::uint8_t state, const char* source) {
    Line(Stamp(tNs) + ", \"event\": \"valves\", \"state\": " + std::to_string(state) +
         ", \"source\": " + Quoted(source) + "}");
}

void CEmulatorLog::Line(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        // Returns before counting the line, since without a writer nothing would bring the count
        // back down and Flush would hang.
        if (!m_file) return;
        m_lines.push_back(std::move(line));
        ++m_unwritten;
    }
    // Wakes all waiters, because waking just one might pick a thread in Flush and leave the writer
    // asleep.
    m_cv.notify_all();
}

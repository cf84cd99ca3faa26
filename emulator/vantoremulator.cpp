/*
 * Acts as the controller for one host at a time: output reports set the valves or load and start a
 * program, and input reports flow back at a fixed period. Each output report passes through Check,
 * then Execute if it was accepted, then the log. A download must arrive as 0xDC, five 0xDD, 0xDE,
 * the image bytes and 0xE2. Two threads live as long as the object, one producing input reports
 * and one playing the program; they share the state with callers under m_mutex and sleep on
 * m_wake.
 */
#include "emulator/vantoremulator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "emulator/emulatorlog.h"
#include "emulator/reportdescription.h"
#include "model/downloadimage.h"

namespace {

constexpr int kCounts = 5;

std::string Hex2(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

}  // namespace

CVantorEmulator::CVantorEmulator(EmulatorConfig config, CEmulatorLog* log)
    : m_config(config), m_log(log), m_selector(config.selectorCode) {
    // Started in the body, not the initializer list, so both threads find every member
    // constructed.
    m_inputThread = std::thread([this] { InputLoop(); });
    m_playThread = std::thread([this] { PlayLoop(); });
}

CVantorEmulator::~CVantorEmulator() {
    {
        // The flag is set under the lock so that a thread between testing it and going to sleep
        // can't miss the wake-up. The lock must be gone before the joins, since both threads need
        // it to return from their waits.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_connection) m_connection->inputs.Close();
    }
    m_wake.notify_all();
    m_inputThread.join();
    m_playThread.join();
}

// Returns nullptr with busyPid 0 when unplugged or stopping, and with the holder's id when the
// controller is taken; the server sends its busy message only for a nonzero id. A hostPid of 0
// stands for this process.
std::shared_ptr<CEmulatorConnection> CVantorEmulator::Connect(int hostPid, int* busyPid) {
    if (hostPid == 0) hostPid = int(::getpid());
    if (busyPid) *busyPid = 0;
    std::lock_guard lock(m_mutex);
    if (!m_plugged || m_stopping) return nullptr;
    if (m_connection) {
        if (busyPid) *busyPid = m_hostPid;
        if (m_log) m_log->Refused(CEmulatorLog::Now(), hostPid, m_hostPid);
        return nullptr;
    }
    m_connection = std::make_shared<CEmulatorConnection>();
    m_hostPid = hostPid;
    if (m_log) m_log->Connect(CEmulatorLog::Now(), hostPid);
    return m_connection;
}

void CVantorEmulator::Disconnect(const std::shared_ptr<CEmulatorConnection>& connection) {
    std::lock_guard lock(m_mutex);
    // A late or repeated call for a connection that has already ended must not drop the one that
    // followed it.
    if (!connection || connection != m_connection) return;
    m_connection.reset();
    m_hostPid = 0;
    connection->inputs.Close();
    if (m_log) m_log->Event(CEmulatorLog::Now(), "disconnect");
}

// False means the connection is closed. A refused report still returns true and is logged with its
// error, so a host's mistake doesn't end the connection. A tNs of 0 means now.
bool CVantorEmulator::ReceiveOutputReport(const std::shared_ptr<CEmulatorConnection>& connection,
                                          const std::uint8_t* report, std::size_t length,
                                          std::int64_t tNs) {
    if (tNs == 0) tNs = CEmulatorLog::Now();
    std::lock_guard lock(m_mutex);
    if (connection->inputs.IsClosed()) return false;
    // Check reads the prefix flag left by the previous report, so the flag is updated only
    // afterwards. After 0xF0, one 0x80 0xCC report is accepted; a second needs a new 0xF0.
    std::string error = Check(*connection, report, length);
    if (error.empty()) Execute(report, tNs, error);
    // The prefix counts only when it was accepted and nothing came between.
    connection->m_prefixSeen = error.empty() && report[1] == 0xF0;
    if (m_log) m_log->OutputReport(tNs, report, length, DescribeOutputReport(report, length), error);
    return true;
}

std::string CVantorEmulator::Check(CEmulatorConnection& connection, const std::uint8_t* r,
                                   std::size_t length) const {
    if (length != std::size_t(m_config.outputLength)) {
        return "length " + std::to_string(length) + ", expected " + std::to_string(m_config.outputLength);
    }
    // Guards the reads of bytes 1 to 3 here and in Execute when the configured length itself is
    // below 4.
    if (length < 4) return "shorter than 4 bytes";
    if (r[0] != 0) return "report id " + std::to_string(r[0]) + ", expected 0";
    for (std::size_t i = 4; i < length; ++i) {
        if (r[i] != 0) return "byte " + std::to_string(i) + " is not 0";
    }
    const std::uint8_t command = r[1];
    if (command == 0x80) {
        if (r[2] == 0xCC) return connection.m_prefixSeen ? "" : "output state without a prefix";
        if (r[2] == 0 && r[3] == 0) return "";
        return "unknown form of command 0x80";
    }
    if (!IsKnownCommand(command)) return "unknown command " + Hex2(command);
    return "";
}

// Needs m_mutex held and a report that passed Check. Steps out of sequence are reported through
// error, which stays empty on success.
void CVantorEmulator::Execute(const std::uint8_t* r, std::int64_t tNs,
                              std::string& error) {
    const std::uint8_t command = r[1];
    switch (command) {
        case 0x80:
            if (r[2] == 0xCC) {
                SetValves(r[3], "host", tNs);
            } else if (m_program.empty()) {
                error = "off-line start without a downloaded program";
            } else {
                StartProgram();
            }
            break;
        case 0xDC:
            // A new download stops playback but leaves m_program alone, so the old program can
            // still be started until 0xE2 completes the new one.
            StopProgram();
            m_download = Download::Counts;
            m_downloadCount = r[2];
            m_countsSeen = 0;
            m_received.clear();
            break;
        case 0xDD:
            if (m_download != Download::Counts || m_countsSeen >= kCounts) {
                error = "event count outside the download's five counts";
            } else if (r[2] != m_downloadCount) {
                // A differing count is refused without being counted, and the download stays open
                // for a correct one.
                error = "event count " + std::to_string(r[2]) + " differs from " +
                        std::to_string(m_downloadCount);
            } else {
                ++m_countsSeen;
            }
            break;
        case 0xDE:
            if (m_download != Download::Counts || m_countsSeen != kCounts) {
                error = "image data before the five counts";
            } else {
                m_download = Download::Data;
            }
            break;
        case 0xEE:
            if (m_download != Download::Data) {
                error = "image byte outside a download";
            } else if (m_received.size() >= std::size_t(kImageCountByte)) {
                error = "more than " + std::to_string(kImageCountByte) + " image bytes";
            } else {
                m_received.push_back(r[2]);
            }
            break;
        case 0xE2:
            if (m_download != Download::Data || m_received.size() != std::size_t(kImageCountByte)) {
                error = "download ended after " + std::to_string(m_received.size()) + " image bytes";
            } else {
                m_program = m_received;
                // The image holds exactly kImageCountByte bytes here, so the event count lands at
                // that index, where PlayLoop and GetState read it.
                m_program.push_back(std::uint8_t(m_downloadCount));
                // The check is the sum of image and count modulo 256: a sum of 300 gives 44.
                m_programCheck = std::uint8_t(std::accumulate(m_program.begin(), m_program.end(), 0u));
            }
            // Reached after a refused end too, so the host must then begin again with 0xDC.
            m_download = Download::Idle;
            break;
        default:
            break;  // mode selections, the prefix and the run end change nothing here
    }
}

void CVantorEmulator::SetValves(std::uint8_t state, const char* source, std::int64_t tNs) {
    if (state == m_valves) return;
    m_valves = state;
    if (m_log) m_log->Valves(tNs, state, source);
}

void CVantorEmulator::StartProgram() {
    // A new generation lets PlayLoop tell a restart from the run it is already playing, and begin
    // again from the first event.
    ++m_playGeneration;
    m_playing = true;
    m_wake.notify_all();
}

// The valves keep their last state; only the remaining events are dropped.
void CVantorEmulator::StopProgram() {
    if (!m_playing) return;
    ++m_playGeneration;
    m_playing = false;
    m_wake.notify_all();
}

void CVantorEmulator::PlayLoop() {
    std::uint64_t generation = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || (m_playing && m_playGeneration != generation); });
        if (m_stopping) return;
        generation = m_playGeneration;
        // Waiting releases the lock, and a program started during a download may still be playing
        // when 0xE2 replaces m_program, so the run works on its own copy.
        const std::vector<std::uint8_t> program = m_program;
        const int events = std::min<int>(program[kImageCountByte], kImageSlots);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            const std::uint8_t* e = &program[5 * i];
            // Hundredths, seconds, minutes and hours since the start: bytes 50, 30, 1, 0 give
            // 60000 + 30000 + 500 = 90500 ms. The largest byte values still fit an int.
            const int ms = e[3] * 3'600'000 + e[2] * 60'000 + e[1] * 1'000 + e[0] * 10;
            // Deadlines count from the common start, so delays don't add up. An event whose time
            // has already passed is carried out at once.
            const bool interrupted = m_wake.wait_until(lock, start + std::chrono::milliseconds(ms), [&] {
                return m_stopping || m_playGeneration != generation;
            });
            if (interrupted) break;
            SetValves(e[4], "offline", CEmulatorLog::Now());
        }
        // After a newer start, m_playing belongs to that run and must stay set for the next turn
        // of the loop.
        if (m_playGeneration == generation) {
            m_playing = false;
            m_wake.notify_all();
        }
    }
}

// True at once when nothing plays. StartProgram sets m_playing before the start report returns, so
// a wait begun after that can't miss the run.
bool CVantorEmulator::WaitForProgramEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, timeout, [this] { return !m_playing; });
}

void CVantorEmulator::InputLoop() {
    const auto period = std::chrono::milliseconds(std::max(1, m_config.inputIntervalMs));
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_until(lock, next, [this] { return m_stopping; })) {
        // Counting from the last deadline keeps the average rate; after a delay, overdue reports
        // follow without pause.
        next += period;
        if (!m_connection) continue;
        std::vector<std::uint8_t> report(std::size_t(std::max(3, m_config.inputLength)), 0);
        report[1] = std::uint8_t(m_selector);
        report[2] = m_runPressed ? 1 : 0;
        // A press appears in one report only, and several within a period merge into one. Without
        // a connection it stays pending.
        m_runPressed = false;
        m_connection->inputs.Push(report);
    }
}

void CVantorEmulator::SetSelector(int code) {
    std::lock_guard lock(m_mutex);
    m_selector = code;
}

void CVantorEmulator::PressRun() {
    std::lock_guard lock(m_mutex);
    m_runPressed = true;
}

void CVantorEmulator::Unplug() {
    std::lock_guard lock(m_mutex);
    if (!m_plugged) return;
    m_plugged = false;
    // Closing makes the next ReceiveOutputReport return false. Valves, program and a running
    // playback are left as they are.
    if (m_connection) m_connection->inputs.Close();
    m_connection.reset();
    m_hostPid = 0;
    if (m_log) m_log->Event(CEmulatorLog::Now(), "unplug");
}

// The earlier connection doesn't come back; a host has to call Connect again.
void CVantorEmulator::Plug() {
    std::lock_guard lock(m_mutex);
    if (m_plugged) return;
    m_plugged = true;
    if (m_log) m_log->Event(CEmulatorLog::Now(), "plug");
}

CVantorEmulator::State CVantorEmulator::GetState() const {
    // One lock for the whole snapshot, so its values belong to the same moment.
    std::lock_guard lock(m_mutex);
    return {m_selector,
            m_valves,
            !m_program.empty(),
            m_program.empty() ? 0 : int(m_program[kImageCountByte]),
            m_programCheck,
            m_playing,
            m_plugged};
}

// A copy of the image followed by its event count, empty until a download has completed.
std::vector<std::uint8_t> CVantorEmulator::Program() const {
    std::lock_guard lock(m_mutex);
    return m_program;
}

#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/reportqueue.h"
#include "emulator/emulatorconfig.h"

class CEmulatorLog;

// One host's open connection to the emulated controller.
class CEmulatorConnection {
public:
    CReportQueue inputs;  // input reports the host has not read yet

private:
    friend class CVantorEmulator;
    bool m_prefixSeen = false;  // the last report was the output prefix
};

// A software Vantor-4: eight valves, a mode selector reported in every input
// report, a momentary run button, the download protocol and the off-line
// program played on its own clock. Like the controller it serves one host
// at a time. It checks every output report it gets and logs it, and every
// change of its valves.
class CVantorEmulator {
public:
    struct State {
        int selectorCode;
        std::uint8_t valves;
        bool programLoaded;
        int programEvents;
        std::uint8_t programCheckByte;
        bool playing;  // the off-line program is running
        bool plugged;
    };

    explicit CVantorEmulator(EmulatorConfig config, CEmulatorLog* log = nullptr);
    ~CVantorEmulator();
    CVantorEmulator(const CVantorEmulator&) = delete;
    CVantorEmulator& operator=(const CVantorEmulator&) = delete;

    const EmulatorConfig& Config() const { return m_config; }

    // The host side. hostPid is the connecting program's process id (-1 when
    // not known), this process when 0. Connect fails (nullptr) while
    // unplugged, and while another host is connected: busyPid, when given,
    // then holds that host's process id (0 when the refusal is not that).
    std::shared_ptr<CEmulatorConnection> Connect(int hostPid = 0, int* busyPid = nullptr);
    void Disconnect(const std::shared_ptr<CEmulatorConnection>& connection);
    // false when the connection is gone (the write fails on the host).
    // tNs: when the report arrived (CLOCK_MONOTONIC); now when not given.
    bool ReceiveOutputReport(const std::shared_ptr<CEmulatorConnection>& connection,
                             const std::uint8_t* report, std::size_t length, std::int64_t tNs = 0);

    // The controller's own controls.
    void SetSelector(int code);
    void PressRun();  // the run bit is set in the next input report only
    void Unplug();    // drops every connection and refuses new ones
    void Plug();

    State GetState() const;
    // Waits until no off-line program is playing; false when the timeout came first.
    bool WaitForProgramEnd(std::chrono::milliseconds timeout);
    // The program memory: the image's event slots and the event count.
    std::vector<std::uint8_t> Program() const;

private:
    void InputLoop();
    void PlayLoop();
    // Checks a report; empty when it is acceptable, else why not.
    std::string Check(CEmulatorConnection& connection, const std::uint8_t* r, std::size_t length) const;
    void Execute(const std::uint8_t* r, std::int64_t tNs,
                 std::string& error);
    void SetValves(std::uint8_t state, const char* source, std::int64_t tNs);
    void StartProgram();
    void StopProgram();

    const EmulatorConfig m_config;
    CEmulatorLog* const m_log;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_plugged = true;
    int m_selector;
    bool m_runPressed = false;
    std::uint8_t m_valves = 0;
    std::shared_ptr<CEmulatorConnection> m_connection;  // the one host's, while connected
    int m_hostPid = 0;

    // The download being received and the program memory.
    enum class Download { Idle, Counts, Data } m_download = Download::Idle;
    int m_downloadCount = 0;
    int m_countsSeen = 0;
    std::vector<std::uint8_t> m_received;
    std::vector<std::uint8_t> m_program;  // the event slots and the count, once loaded
    std::uint8_t m_programCheck = 0;

    std::uint64_t m_playGeneration = 0;  // a new start or a stop ends the playing program
    bool m_playing = false;

    std::thread m_inputThread;
    std::thread m_playThread;
};

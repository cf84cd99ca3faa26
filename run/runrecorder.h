#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run/runend.h"

// What a run record says before the run's first report.
struct RunRecordHeader {
    std::string experimentPath;   // the experiment's file; empty when it was never saved
    std::string experimentName;   // its title, for the record's file name
    std::string checksum;         // "sha256:<hex>" of that file as on disk; empty without one
    bool unsavedChanges = false;  // the run used changes not saved to that file
    std::chrono::system_clock::time_point wallStart;
    std::chrono::steady_clock::time_point monotonicStart;
};

// Why an output-state report was sent.
enum class StateReason {
    RunStart,   // the valves' state sent as a run begins
    Event,      // an event of the experiment fell due
    AfterStop,  // the state chosen for the valves after a stop
};

// The run records: one CSV file per on-line run, every line written as soon
// as it is known (one write each, so a crash loses at most the line being
// written), by a thread of its own so that the run's threads never wait for
// the disk.
//
//   record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail
//   experiment,,,,,,,,,,,,/home/lab/cells.kdx
//   checksum,,,,,,,,,,,,sha256:9f86d0...
//   unsaved_changes,,,,,,,,,,,,no
//   wall_start,,,,,,,,,,,,2026-12-15T13:04:05.123456+01:00
//   monotonic_start,,,,,,,,,,,,12345.678901234
//   state,0,41,0x00,0,0,0,0,0,0,0,0,run start
//   state,50,1000032,0x12,0,1,0,0,1,0,0,0,event
//   end,75,1500120,,,,,,,,,,stopped
//   state,75,1600311,0x00,0,0,0,0,0,0,0,0,after stop
//
// offset_us is the time from monotonic_start (CLOCK_MONOTONIC) to the moment
// a report was written; ch1..ch8 are 1 for an open valve (ch1 is bit 0).
class CRunRecorder {
public:
    CRunRecorder();
    ~CRunRecorder();  // writes what is queued, closes the files, ends its thread
    CRunRecorder(const CRunRecorder&) = delete;
    CRunRecorder& operator=(const CRunRecorder&) = delete;

    // Where the next runs are recorded: a new file per run in folder (made
    // when missing), named by its start time and experiment, and also extra
    // when not empty (replaced by each run). Both empty: no record.
    void SetPlaces(std::filesystem::path folder, std::filesystem::path extra = {});
    bool Enabled() const;

    // A run begins: its files are made and its header queued, on the
    // caller's thread before the run starts, so that a failure is known at
    // once. Returns why a file could not be made, "" when all were; the
    // record goes on in those that could. A record still open is closed.
    std::string Begin(const RunRecordHeader& header);
    // An output-state report was written at `written`. Never waits for the disk.
    void OutputState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                     StateReason why);
    // How and when the run ended. Lines that follow (the state after a stop)
    // still go to this record.
    void End(RunEnd how, int tick, std::chrono::steady_clock::time_point when);

    // Waits until everything queued is written.
    void Flush();
    // The files of the current or last record.
    std::vector<std::filesystem::path> Files() const;
    // The first error writing the current or last record, "" if none.
    std::string WriteError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// $XDG_DATA_HOME/vantor4/runs, or ~/.local/share/vantor4/runs.
std::filesystem::path DefaultRunRecordFolder();

// "sha256:<64 hex digits>" of the file's bytes; "" when it cannot be read.
std::string FileChecksum(const std::filesystem::path& path);

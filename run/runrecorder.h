#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/runcontent.h"
#include "platform/fileio.h"
#include "run/runend.h"

// What a run record is told of the run before its first report. The record
// adds the SHA-256 of the experiment's file as it is on disk, and whether
// the run used changes not saved to it: whether that file, read and
// decoded, holds something other than what was run.
struct RunRecordHeader {
    std::string runId;           // the run's own name; the engine makes one when empty
    std::string experimentPath;  // the experiment's file; empty when it was never saved
    std::string experimentName;  // its title, for the record's file name
    RunContent ran;              // what the run uses, as the document holds it
    int experimentTimeMs = 0;
    int mode = 0;                        // the controller mode the run began in (a ControllerMode)
    std::array<std::string, 8> drugs;    // each channel's drug, as its row shows it
    std::uint8_t valvesBefore = 0;       // the valve state the controller had before the run
    bool valvesKnown = true;             // false: the controller was opened since it was last told
    // The rig's transit delays (ms), whether the run compensated them, and
    // its pre-roll (ms; 0 without compensation).
    std::array<int, 8> transitDelayMs{};
    bool compensated = false;
    int preRollMs = 0;
    std::chrono::system_clock::time_point wallStart;
    std::chrono::steady_clock::time_point monotonicStart;
};

// A new run's id: its start in UTC to the second and 8 random hex digits,
// "20261216T035012Z-3fa9c2d1".
std::string MakeRunId(std::chrono::system_clock::time_point start);

// Something the user must hear of a record.
struct RecordProblem {
    enum class Kind {
        CannotWrite,  // a record file could not be made: the run goes on without it
        Incomplete,   // a line, the sync or the close of a record file failed
    };
    Kind kind = Kind::Incomplete;
    std::string why;  // the file and the system's reason
};

// Why an output-state report was sent.
enum class StateReason {
    RunStart,   // the valves' state sent as a run begins
    Event,      // an event of the experiment fell due
    AfterStop,  // the state chosen for the valves after a stop
};
// As the record and the event stream write it: "run start", "event", "after stop".
const char* StateReasonText(StateReason why);
// Follows the reason of a record's first state line when the valves were
// not known before it: that state set every channel.
inline constexpr std::string_view kValvesUnknownBefore = " (valves were unknown)";

// A mark's text as a record cell: one that a spreadsheet would take for a
// formula (beginning with =, +, - or @), or that begins with the quote that
// marks text, gets a leading ' so that it is shown as the text it is.
std::string SpreadsheetText(const std::string& text);

// What a record says, told as each of its lines is about to be written.
struct RecordNews {
    enum class Kind {
        Begun,  // the record begins: header, checksum, unsaved, files
        State,  // a state line: tick, offsetUs, state, why
        Mark,   // a mark line: tick, offsetUs, text
        Ended,  // the end line: how, tick, offsetUs
    };
    Kind kind = Kind::State;
    // Begun.
    const RunRecordHeader* header = nullptr;  // valid during the call only
    std::string checksum;                     // "" when the experiment is in no readable file
    bool unsaved = true;
    std::vector<std::filesystem::path> files;  // the record's files; none when it is kept nowhere
    // State, Mark, Ended: as the line writes them.
    int tick = 0;
    std::int64_t offsetUs = 0;
    std::uint8_t state = 0;
    StateReason why = StateReason::Event;
    std::string text;
    RunEnd how = RunEnd::Stopped;
};

// The run records: one CSV file per on-line run, every line written as soon
// as it is known (one write each, so a crash loses at most the line being
// written), by a thread of its own so that neither the run's threads nor
// the window's wait for the disk: that thread makes the files, reads the
// experiment's file for the header and, once the run has ended, syncs and
// closes the record. A run is followed even when it is recorded nowhere, for
// the news listener.
//
//   record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail
//   run_id,,,,,,,,,,,,20261215T120405Z-3fa9c2d1
//   experiment,,,,,,,,,,,,/home/lab/cells.kdx
//   checksum,,,,,,,,,,,,sha256:9f86d0...
//   unsaved_changes,,,,,,,,,,,,no
//   wall_start,,,,,,,,,,,,2026-12-15T13:04:05.123456+01:00
//   monotonic_start,,,,,,,,,,,,12345.678901234
//   transit_delay_s,,,,15.00,15.00,12.00,0.00,0.00,0.00,0.00,0.00,
//   transit_compensated,,,,,,,,,,,,yes
//   pre_roll_s,,,,,,,,,,,,15.00
//   state,0,41,0x00,0,0,0,0,0,0,0,0,run start
//   state,50,1000032,0x12,0,1,0,0,1,0,0,0,event
//   mark,61,1220480,,,,,,,,,,washout begins
//   end,75,1500120,,,,,,,,,,stopped
//   state,75,1600311,0x00,0,0,0,0,0,0,0,0,after stop
//
// The first state line reads "run start (valves were unknown)" when the
// controller was opened since it was last told a state. While connected, a
// controller that stops sending its input reports gets a line when it falls
// silent and another when it answers again:
//
//   controller,40,812331,,,,,,,,,,not answering
//   controller,62,1251004,,,,,,,,,,answering
//
// offset_us is the time from monotonic_start (CLOCK_MONOTONIC) to the moment
// a report was written (or a mark given); ch1..ch8 are 1 for an open valve
// (ch1 is bit 0). Ticks are the valves' time: a channel's drug is in the
// chamber at tick × 20 ms - pre_roll + the channel's transit delay.
class CRunRecorder {
public:
    CRunRecorder();
    ~CRunRecorder();  // writes what is queued, closes the files, ends its thread
    CRunRecorder(const CRunRecorder&) = delete;
    CRunRecorder& operator=(const CRunRecorder&) = delete;

    // Where the next runs are recorded: a new file per run in folder (made
    // when missing), named by its start time and experiment, and also extra
    // when not empty (replaced by each run). Both empty: no record file.
    void SetPlaces(std::filesystem::path folder, std::filesystem::path extra = {});
    bool Enabled() const;

    // Told of a problem, on the recorder's own thread (the window queues it
    // to its own). Once this returns, a call of the listener it replaces has
    // returned too.
    void SetProblemListener(std::function<void(const RecordProblem&)> listener);
    // Told of each line before it is written, so that a slow disk never
    // delays the news, and in the record's order; the header as the record
    // begins, whether or not it is kept anywhere. A state is told at once on
    // the thread that hands it over (OutputState) when nothing before it is
    // still to be told, otherwise on the recorder's thread, like the rest.
    // Once this returns, a call of the listener it replaces has returned too.
    void SetNewsListener(std::function<void(const RecordNews&)> listener);
    // The write call the records are written with (tests: a disk that fills).
    void SetWriteCall(WriteCall write);

    // A run begins: its record is queued, its files made and its header
    // written on the recorder's thread. A file that cannot be made is told
    // (CannotWrite) and the record goes on in those that could. A record
    // still open is closed.
    void Begin(RunRecordHeader header);
    // Waits, at most timeout, until the record begun last has told its
    // header (and written it); whether it has.
    bool WaitBegun(std::chrono::milliseconds timeout);
    // An output-state report was written at `written`. Never waits for the
    // disk; may call the news listener before it returns.
    void OutputState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                     StateReason why);
    // A mark given at `when`, at tick.
    void Mark(int tick, std::chrono::steady_clock::time_point when, std::string text);
    // The controller stopped answering (or answers again) at `when`, at tick.
    void Answering(bool answering, int tick, std::chrono::steady_clock::time_point when);
    // How and when the run ended. Lines that follow (the state after a stop)
    // still go to this record.
    void End(RunEnd how, int tick, std::chrono::steady_clock::time_point when);
    // The record's last line is queued: its files are synced and closed. It
    // is complete only when every line, the sync and the close succeeded;
    // otherwise the first failure is told, once (Incomplete).
    void Finish();

    // Waits until everything queued is written.
    void Flush();
    // The files of the current or last record, once made (after Flush).
    std::vector<std::filesystem::path> Files() const;
    // The first failure writing, syncing or closing the current or last
    // record, "" if none (after Flush; judged whole once it is finished).
    std::string WriteError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// $XDG_DATA_HOME/vantor4/runs, or ~/.local/share/vantor4/runs.
std::filesystem::path DefaultRunRecordFolder();

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/reports.h"
#include "model/valveevent.h"
#include "run/runend.h"
#include "run/runrecorder.h"
#include "run/runstate.h"
#include "run/stopstate.h"

class CControllerLink;
class CTickThread;

// Wakes the transmission worker. It says from which tick on it next has
// something to do; the tick thread wakes it only when the count reaches that
// tick (or the run ends), so it sleeps through the ticks in between instead
// of polling.
struct TickSignal {
    static constexpr int kNever = 0x7FFFFFFF;

    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t sequence = 0;
    int wakeAt = kNever;  // guarded by mutex
    std::atomic<int> earliest{kNever};

    // The count has reached count: wakes the worker if it is due by then
    // (whenever it is due when not given).
    void Advance(int count = kNever) {
        bool due = false;
        {
            std::lock_guard lock(mutex);
            ++sequence;
            due = wakeAt <= count;
        }
        if (due) cv.notify_all();
    }
    // The worker next has work at tick `tick` (kNever: none).
    void WakeAt(int tick) {
        std::lock_guard lock(mutex);
        WakeAtLocked(tick);
    }
    // The caller holds mutex. The worker about to step marks itself due at
    // once, so every tick during its step wakes it again: a tick that came
    // after the step read the count is never missed.
    void WakeAtLocked(int tick) {
        wakeAt = tick;
        earliest = tick;
    }
};

// What a download is doing, as the document tells it.
struct DownloadNews {
    enum class Stage { Started, Progress, Ended } stage = Stage::Started;
    int sent = 0;   // reports sent so far
    int total = kDownloadReports;
    DownloadResult result = DownloadResult::Done;  // Ended only
};

// The time a compensated run spends before the experiment's own time, in
// ms and in the run's ticks (the nearest, NearestTick).
struct RunPreRoll {
    int ms = 0;
    int ticks = 0;
};

// The tick count and limit, read together.
struct RunTicks {
    int count;
    int limit;
    // The ticks really counted: count, until a stop moves count to the
    // limit to end the worker; then the tick the run stopped at.
    int counted;
};

// The run engine: the state of the on-line run shared by the tick thread,
// the transmission worker, the run commands and the drawing, the
// transmission table, and the 20 ms clock. The program makes one (with its
// controller link) and hands it to the document.
//
// Lock order. m_csTick, m_csFinished, m_csTable, m_csRecord and m_TickSignal.mutex are
// leaves: none is held while another lock is taken, while a report is
// written or while waiting on another thread. m_csState is taken before
// m_csClock; neither is held while the clock is joined. m_csProgress is held
// while the progress listener runs, which only queues its news. Drawing
// takes no lock: only the user-interface thread draws, from what it reads
// here.
class CRunEngine {
public:
    explicit CRunEngine(CControllerLink& link);
    ~CRunEngine();  // stops the clock and closes the link
    CRunEngine(const CRunEngine&) = delete;
    CRunEngine& operator=(const CRunEngine&) = delete;

    CControllerLink& Link() const { return m_link; }

    // The one run state (idle, running, paused, finishing, downloading),
    // read on any thread. Every command that edits the experiment or talks
    // to the controller is offered from it.
    RunState State() const { return m_state; }
    bool IsIdle() const { return State() == RunState::Idle; }
    // Told after every change of the state, on the thread that made it (the
    // tick thread, a worker, the user-interface thread): the window queues it
    // to its own thread. Set before the clock starts.
    void SetStateListener(std::function<void(RunState)> listener);
    // Waits until the state is idle, at most timeout; whether it is.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

    // A download begins (idle to downloading); false, changing nothing, when
    // something else is under way.
    bool BeginDownload();
    // The download is over (downloading to idle).
    void EndDownload();
    // Told how each download goes, on the thread that tells it. Once this
    // returns, a call of the listener it replaces has returned too.
    void SetDownloadListener(std::function<void(const DownloadNews&)> listener);
    // A download's news, from any thread.
    void TellDownload(const DownloadNews& news);
    // Pause (running to paused); false when the run is not counting, e.g.
    // its last tick has come.
    bool PauseRun();
    // Run again after a pause (paused to running); false when not paused.
    bool ResumeRun();
    // Where runs are recorded; in no file until its places are set. It
    // follows every run, for its news listener.
    CRunRecorder& Recorder() const { return *m_recorder; }

    // What the valves are set to after a stop (left as they are unless told).
    void SetStopState(StopState state);
    StopState GetStopState() const;

    // The 20 ms clock firing TickTimerProc on a thread of its own, from
    // StartClock until StopClock (or the engine's end). It fires only while
    // a run is counting and sleeps otherwise. Tests that step the clock by
    // hand call TickTimerProc instead.
    void StartClock();
    void StopClock();

    // Told on the tick thread once the count reaches the tick asked for with
    // TellProgressAt, and at the run's end, so that the run's display is
    // brought up to date; the listener only queues the news. Once this
    // returns, a call of the listener it replaces has returned too.
    void SetProgressListener(std::function<void()> listener);
    // The progress listener is next told once the count reaches tick
    // (kNever: only at the run's end). A run begins telling at every tick.
    void TellProgressAt(int tick);

    // One firing of the run clock. While a run is counting it adds a tick,
    // honours a stop request, wakes the worker, tells the progress and, at the end of the run,
    // marks it finished and tells the controller (100 ms later; busy is
    // cleared 10 ms after that). Without a run it does nothing.
    void TickTimerProc();

    // A run begins: counters cleared, no stop request left from before,
    // the table handed over, the limit set and the count started.
    // False, changing nothing, unless the engine is idle. A compensated run
    // begins with a pre-roll: its first NearestTick(preRollMs) come before the
    // experiment's own time (chamber time 0).
    bool BeginRun(EventTable table, int tickLimit, int preRollMs = 0);
    // Asks the run to end at the next tick, if it has not ended already (a
    // request never outlives its run); a paused run counts that tick too.
    // A lost controller outweighs any other reason given for the same stop.
    void StopRun(RunEnd why = RunEnd::Stopped);
    // Whether a stop request waits for the next tick (tests).
    bool StopRequested() const;
    // The run's worker is done (or there was none): count, progress and
    // table cleared, no stop request left. The engine is idle again once
    // the run's end has gone out too.
    void ClearRun();

    // The run about to begin is recorded (in files when the recorder has
    // somewhere to write): its header, given a run id when it has none and
    // the valve state the controller last received, then every output-state
    // report the run sends, marks, how it ended and the state after a stop;
    // the record is finished after those, at the run's end. Waits for the
    // header to be told, kRecordHeaderWait at most, never longer for the
    // disk: a record file that cannot be made, or a record left incomplete,
    // goes to the recorder's problem listener.
    static constexpr std::chrono::milliseconds kRecordHeaderWait{50};
    void StartRecord(RunRecordHeader header);
    // A mark in the record of the run under way, at the tick counted now;
    // false, recording nothing, when no run's record is open.
    bool Mark(const std::string& text);
    // The controller stopped answering, or answers again: a line in the
    // record of the run under way, if there is one. Any thread.
    void RecordAnswering(bool answering);
    // An output-state report of the run was written at `written`: the
    // controller holds state from now on, and the record says so.
    void RecordState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                     StateReason why);

    RunTicks ReadRunTicks() const;
    // The current (or last) run's pre-roll.
    RunPreRoll PreRoll() const;
    // The experiment's time at a tick of the run: the tick's time less the
    // pre-roll, negative during it.
    int ChamberMs(int tick) const;
    // The ticks the last run really counted: a stop jumps the count to the
    // limit, this stays where the run was. Kept until the next run begins.
    int TicksRun() const;
    // The run's progress in the experiment's own ticks (none during the
    // pre-roll).
    struct Progress {
        int count;
        int tickLimit;
        bool finished;
    };
    Progress ReadProgress() const;

    // Ticks counted in the current run.
    int TickCount() const { return m_TickCount; }
    // How the current (or last) run ended, read together: it reached its
    // end, and a stop request rather than its limit ended it (what was still
    // due is then not sent).
    struct Ending {
        bool finished;
        bool stopped;
    };
    Ending ReadEnding() const;
    // The valve state a run last put out: its plan's start, its events, the
    // state after a stop.
    std::uint8_t OutputState() const { return m_OutputState; }
    void SetOutputState(std::uint8_t state) { m_OutputState = state; }
    // The valve state the controller last received from a run.
    std::uint8_t StateSent() const { return m_StateSent; }
    // The valves as the controller holds them: the state it last received,
    // known only when that went out on the connection open now (a controller
    // opened again may have been switched off and on, and a new program knows
    // nothing of what the last one left).
    struct ControllerValves {
        std::uint8_t state = 0;
        bool known = false;
    };
    ControllerValves Valves() const;

    // Event `index` of the transmission table (its tick and valve state, when
    // there is one) and the table's size, read together: the worker's view
    // of the table during a run.
    struct TableEvent {
        int count = 0;
        int tick = 0;
        std::uint8_t state = 0;
    };
    TableEvent EventAt(int index) const;
    // Wakes the transmission worker at the ticks it waits for.
    TickSignal& Signal() { return m_TickSignal; }

    // New and Open: the run cleared (ClearRun) and the last run's limit forgotten.
    void ForgetRun();

private:
    friend struct RunEngineTestAccess;

    // Ticks counted in the current run.
    std::atomic<int> m_TickCount{0};
    // Ticks in the whole experiment: experiment time in ms / 20.
    std::atomic<int> m_TickLimit{0};
    // The current run has reached its end; it was ended by a stop request.
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bStopped{false};
    std::atomic<std::uint8_t> m_OutputState{0};
    std::atomic<std::uint8_t> m_StateSent{0};

    mutable std::mutex m_csTick;      // m_TickCount with m_TickLimit and the ticks run
    mutable std::mutex m_csFinished;  // m_bFinished, m_bStopped and the stop request

    // The transmission arrays: for event k of the compiled table, its
    // valve-state byte and its time in ticks. Read by the transmission
    // worker during a run; always under m_csTable.
    mutable std::mutex m_csTable;
    std::vector<std::uint8_t> m_EventStates;
    std::vector<int> m_EventTimes;

    TickSignal m_TickSignal;

    CControllerLink& m_link;
    // The end of a run: the run-end report, the record's end, the valves'
    // state after a stop and the record finished. On the tick thread.
    void EndRun(RunEnd how);
    // Moves from `from` to `to`; false when the state was not `from`.
    bool Transition(RunState from, RunState to);
    // Finishing ends in idle once both the run's end and its worker are done.
    void FinishPart(bool& part);
    // Calls the progress listener (on the tick thread).
    void TellProgress();

    // m_csState: the state's changes, the finishing parts and the listener;
    // a leaf like the locks above (the listener is called without it).
    mutable std::mutex m_csState;
    mutable std::condition_variable m_stateChanged;
    std::atomic<RunState> m_state{RunState::Idle};
    std::function<void(RunState)> m_stateListener;
    bool m_bEndPending = false;      // under m_csState
    bool m_bWorkersPending = false;  // under m_csState

    // A request to end the current run at the next tick; the firing that
    // sees it consumes it. Under m_csFinished, with its reason and the state
    // the valves are set to after a stop.
    bool m_bStopRequested = false;
    RunEnd m_stopReason = RunEnd::Stopped;
    StopState m_stopState;
    // The current run is being recorded. A mark is recorded, and the record
    // finished, under m_csRecord (a leaf), so that no mark follows the finish.
    std::mutex m_csRecord;
    std::atomic<bool> m_bRecording{false};
    // The connection of the link on which m_StateSent went out (0: none).
    std::atomic<std::uint64_t> m_stateSentOn{0};
    // Taken while the download listener is called or replaced; a leaf but
    // for what the listener takes.
    std::mutex m_csDownloadListener;
    std::function<void(const DownloadNews&)> m_downloadListener;
    // The progress listener, called and replaced under m_csProgress, and the
    // count from which it is next told.
    std::mutex m_csProgress;
    std::function<void()> m_progressListener;
    std::atomic<int> m_progressAt{0};
    std::unique_ptr<CRunRecorder> m_recorder;
    int m_nTicksRun = 0;           // under m_csTick
    int m_nPreRollMs = 0;          // under m_csTick
    bool m_bCountJumped = false;  // a stop moved the count to the limit; under m_csTick
    // The clock, made active while the state is Running.
    mutable std::mutex m_csClock;
    std::unique_ptr<CTickThread> m_clock;  // under m_csClock
};

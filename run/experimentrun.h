#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "model/experimentdocument.h"
#include "platform/commandstate.h"

class CRunEngine;
class CRunTarget;
class CRunWorker;
struct RunRecordHeader;
enum class DownloadResult;
enum class RunState;

// What a Run command did, or why it did nothing.
enum class RunAnswer {
    Started,       // a run began
    Resumed,       // a paused run goes on
    NoController,  // the experiment talks to no controller
    NotOnline,     // the controller's mode does not run experiments
    NotReady,      // the controller's first polls are still under way (the window's Run)
    NothingToRun,  // no experiment time, or no interval
    Busy,          // something else is under way (the last run's end), or no run target
    Failed,        // the run could not start its transmission
};
// Why Run did nothing, as the window says it; "" for a run started or resumed.
const char* RunAnswerText(RunAnswer answer);

// An experiment opened for a controller: the controller's modes, the
// on-line run with its transmission worker, the off-line start and the
// download, and the state they keep between commands (the mode chosen,
// whether the run commands are offered yet, the worker and where it
// reports). The document stays the experiment's data; this reads it and
// compiles it, and runs it on the engine.
class CExperimentRun {
public:
    // connected: whether a controller is connected now (the connection's state).
    CExperimentRun(CExperimentDocument& doc, CRunEngine& engine, std::function<bool()> connected);
    ~CExperimentRun();
    CExperimentRun(const CExperimentRun&) = delete;
    CExperimentRun& operator=(const CExperimentRun&) = delete;

    CExperimentDocument& Document() const { return m_doc; }
    CRunEngine& Engine() const { return m_engine; }
    bool Connected() const { return m_connected(); }

    // The four mode commands (TTL Control Input comes from the controller's
    // selector alone); only while idle.
    void SelectMode(int nMode);
    void OnModeManual() { SelectMode(0); }
    void OnModeOnline() { SelectMode(1); }
    void OnModeOffline() { SelectMode(2); }
    void OnModeHostManual() { SelectMode(3); }
    // Mode Setup's dialog: the mode and whether the timetable shows durations.
    void OnModeSetup();
    // Starts an on-line run (On-line mode, an experiment time, an interval and
    // a run target needed), or resumes a paused one. The run target hears of
    // its progress until it is over.
    RunAnswer OnRun();
    // The window's Run command: OnRun, but no new run before the
    // controller's first polls have made the run commands ready.
    RunAnswer OnRunCommand();
    void OnPause();
    void OnStop();
    void OnOfflineRun();
    // Sends the download image (compiled first when there is none) behind a
    // progress dialog, then re-selects the mode; says "Download over", or
    // "Vantor-4 Disconnected! " when the controller was lost on the way.
    DownloadResult OnDownload();
    // What the record of a run beginning now says of the experiment.
    RunRecordHeader RecordHeader() const;
    // The run-state step of New and Open, taken by whoever opens the
    // experiment for the controller: counters cleared, Manual mode selected.
    void ResetRunState();

    // The run's worker has ended (the target's queued message, on the
    // user-interface thread): join it and clear the run.
    void OnWorkerFinished();
    // The run's window is going away during a run: stop, and wait for the
    // worker (it ends at the clock's next tick, so the tick thread must
    // run). The run's end still goes out afterwards, on the tick thread.
    void AbortRun();

    CommandState OnUpdateRun() const;
    CommandState OnUpdatePause() const;
    CommandState OnUpdateStop() const;
    CommandState OnUpdateDownload() const;
    CommandState OnUpdateOfflineRun() const;
    CommandState OnUpdateMode(int nMode) const;
    CommandState OnUpdateModeSetup() const;
    // The engine's run state.
    RunState State() const;
    // Nothing is under way: the experiment may be edited and the controller told.
    bool IsIdle() const;
    // An on-line run is counting or paused (Stop is offered).
    bool IsRunUnderWay() const;

    // The controller's mode as the program last chose it or followed the
    // selector, 0 Manual to 4 TTL Control Input.
    int Mode() const { return m_nMode; }
    // The mode taken as it stands without sending it: the selector was
    // turned, or a download selects it at its end.
    void AssumeMode(int nMode) { m_nMode = nMode; }
    // The controller's first polls are over: the run commands are offered.
    bool IsReady() const { return m_bReady; }
    void SetReady(bool ready) { m_bReady = ready; }
    // The mode was chosen while no controller was connected; true once, then
    // it is taken as told.
    bool TakeModeUntold() { return std::exchange(m_bModeUntold, false); }
    // The run's transmission is under way or not yet joined.
    bool HasWorker() const { return m_pTransmissionWorker != nullptr; }
    // Where runs report (the time line view, or the command line's loop).
    void SetRunTarget(CRunTarget* target) { m_pRunTarget = target; }
    CRunTarget* RunTarget() const { return m_pRunTarget; }
    // Takes worker as the run's (tests of the worker's end).
    void AdoptWorker(std::shared_ptr<CRunWorker> worker) { m_pTransmissionWorker = std::move(worker); }

private:
    // The run's worker has been joined (or never started): the run is cleared.
    void WorkersEnded();

    CExperimentDocument& m_doc;
    CRunEngine& m_engine;
    std::function<bool()> m_connected;
    int m_nMode = 0;
    bool m_bReady = false;
    bool m_bModeUntold = false;
    // The run's transmission, from its start until it has ended and been joined.
    std::shared_ptr<CRunWorker> m_pTransmissionWorker;
    CRunTarget* m_pRunTarget = nullptr;
};

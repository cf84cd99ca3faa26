// CExperimentDocument's run commands: the controller's modes, the on-line run with its
// transmission worker, the off-line start and the download.

#include <filesystem>

#include "device/reports.h"
#include "model/downloadimage.h"
#include "model/experimentdocument.h"
#include "model/runcontent.h"
#include "model/valveprogram.h"
#include "run/runengine.h"
#include "run/runrecorder.h"
#include "run/runtarget.h"
#include "run/transmissionworker.h"

namespace {
const char* const kCaption = "Vantor-4";
}

void CExperimentDocument::SelectMode(int nMode) {
    if (!IsIdle()) return;
    QueueModeSelection(m_pEngine->Link(), nMode);
    m_nMode = nMode;
}

void CExperimentDocument::OnModeSetup() {
    if (!IsIdle()) return;
    const std::optional<ModeSetupChoice> choice = Ui().ModeSetupDialog(m_nMode, m_bDefaultTime);
    if (!choice || !IsIdle()) return;
    m_bDefaultTime = choice->defaultTime;
    UpdateAllViews(nullptr, Hint::kRefillTimetable);
    if (m_pEngine && choice->mode != m_nMode && choice->mode >= MODE_MANUAL && choice->mode <= MODE_TTL) {
        QueueModeSelection(m_pEngine->Link(), choice->mode);
        m_nMode = choice->mode;
    }
}

RunAnswer CExperimentDocument::OnRun() {
    if (!m_pEngine) return RunAnswer::NoController;
    if (m_nMode != MODE_ONLINE) return RunAnswer::NotOnline;
    CRunEngine& engine = *m_pEngine;
    if (engine.ResumeRun()) return RunAnswer::Resumed;
    // Only from idle: while the last run's end is still going out (its
    // run-end report follows the last tick by 100 ms, then the valves' state
    // after a stop), a run begun now would have them in its middle.
    if (!engine.IsIdle() || !m_pRunTarget) return RunAnswer::Busy;
    if (m_nExpTime <= 0 || m_units.empty()) return RunAnswer::NothingToRun;

    // The document's own table is compiled either way (the file keeps it);
    // a compensated run sends the rig's program instead.
    EventTable table = CompileEvents();
    int tickLimit = m_nExpTime / TICK_MS;
    int preRollMs = 0;
    if (m_transit.compensate) {
        ValveProgram program = CompensatedProgram();
        table = std::move(program.table);
        tickLimit = program.tickLimit;
        preRollMs = program.preRollMs;
    }
    engine.StartRecord(RecordHeader());
    // The run begins from its plan, whatever the valves were left at: the
    // state of an event at its first tick, otherwise every valve closed.
    // Queued behind the mode selections; the run's own reports send it first
    // if it is still waiting. Recorded as it goes out.
    const std::uint8_t state = !table.ticks.empty() && table.ticks.front() <= 0 ? table.states.front() : 0;
    engine.m_OutputState = state;
    QueueOutputState(engine.Link(), state, [&engine, state](std::chrono::steady_clock::time_point written) {
        engine.RecordState(0, written, state, StateReason::RunStart);
    });
    if (!engine.BeginRun(std::move(table), tickLimit, preRollMs)) return RunAnswer::Busy;

    auto worker = std::make_shared<CTransmissionWorker>(engine, m_pRunTarget);
    if (!worker->Start()) {
        // Nothing would send the experiment: the run is over at once.
        WorkersEnded();
        return RunAnswer::Failed;
    }
    m_pTransmissionWorker = worker;
    // The target hears of the progress from the tick thread, and at once for the start.
    engine.SetProgressListener([target = m_pRunTarget] { target->PostProgress(); });
    m_pRunTarget->PostProgress();
    return RunAnswer::Started;
}

const char* RunAnswerText(RunAnswer answer) {
    switch (answer) {
        case RunAnswer::NoController: return "No Vantor-4 connected: connect it to run";
        case RunAnswer::NotOnline: return "Choose On-line mode to run";
        case RunAnswer::NotReady: return "Wait a moment: the controller is getting ready";
        case RunAnswer::NothingToRun: return "Nothing to run: set the experiment time and draw an interval";
        case RunAnswer::Busy: return "something else is under way";
        case RunAnswer::Failed: return "The run could not start";
        case RunAnswer::Started:
        case RunAnswer::Resumed: return "";
    }
    return "";
}

RunAnswer CExperimentDocument::OnRunCommand() {
    // The controller's mode and run button settle during the first polls; a
    // paused run may go on at any time.
    if (m_nMode == MODE_ONLINE && !m_bReady && State() == RunState::Idle) return RunAnswer::NotReady;
    return OnRun();
}

RunRecordHeader CExperimentDocument::RecordHeader() const {
    RunRecordHeader header;
    if (!m_strPath.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(m_strPath, error);
        header.experimentPath = (error ? std::filesystem::path(m_strPath) : absolute).string();
        header.experimentName = std::filesystem::path(m_strPath).filename().string();
    }
    header.ran = RunContentOf(*this);
    header.transitDelayMs = m_transit.rig.delayMs;
    header.compensated = m_transit.compensate;
    if (m_transit.compensate) header.preRollMs = PreRollMs(m_transit.rig, UsedChannels());
    header.experimentTimeMs = m_nExpTime;
    header.mode = m_nMode;
    for (int c = 0; c < kChannels; ++c) header.drugs[std::size_t(c)] = std::string(ChannelDrug(c));
    header.wallStart = std::chrono::system_clock::now();
    header.monotonicStart = std::chrono::steady_clock::now();
    return header;
}

void CExperimentDocument::OnPause() {
    if (m_pEngine) m_pEngine->PauseRun();
}

void CExperimentDocument::OnStop() {
    if (IsRunUnderWay()) m_pEngine->StopRun();
}

RunState CExperimentDocument::State() const { return m_pEngine ? m_pEngine->State() : RunState::Idle; }

bool CExperimentDocument::IsIdle() const { return State() == RunState::Idle; }

bool CExperimentDocument::IsRunUnderWay() const {
    const RunState state = State();
    return state == RunState::Running || state == RunState::Paused;
}

void CExperimentDocument::OnOfflineRun() {
    if (IsIdle()) QueueOfflineStart(m_pEngine->Link());
}

DownloadResult CExperimentDocument::OnDownload() {
    if (!m_pEngine) return DownloadResult::Refused;
    CRunEngine& engine = *m_pEngine;
    // A document with nothing compiled yet, or whose image from its file is
    // short or damaged in its count, sends its intervals as they stand. A
    // compensated download sends the rig's program, leaving the file's own.
    if (!ImageUsable(m_DownloadImage)) CompileEvents();
    const std::vector<std::uint8_t> image = m_transit.compensate ? CompensatedProgram().image : m_DownloadImage;
    const int mode = m_nMode;
    if (!engine.BeginDownload()) return DownloadResult::Refused;
    engine.TellDownload({DownloadNews::Stage::Started, 0, kDownloadReports, DownloadResult::Done});
    DownloadResult result = DownloadResult::Refused;
    int sent = 0;
    Ui().RunWithProgress("Download", kDownloadReports, [&](const ProgressReport& report) {
        result = ::DownloadImage(engine.Link(), image, mode, [&report, &engine, &sent](const DownloadProgress& p) {
            sent = p.reportsSent;
            engine.TellDownload({DownloadNews::Stage::Progress, sent, kDownloadReports, DownloadResult::Done});
            return report(p.reportsSent, p.finalWait ? kDownloadStoringText : kDownloadSendingText);
        });
    });
    engine.EndDownload();
    // Told once the engine is idle again, so that whoever hears it may go on.
    engine.TellDownload({DownloadNews::Stage::Ended, sent, kDownloadReports, result});
    switch (result) {
        case DownloadResult::Done:
            Ui().MessageBox("Download over", kCaption, MessageButtons::Ok, MessageIcon::Information);
            break;
        case DownloadResult::Lost:
            // A write failed (which closed the handle): the controller's
            // loss, and the incomplete program it leaves, was told as it
            // happened.
            break;
        case DownloadResult::Interrupted:
            Ui().MessageBox("The download was interrupted: the controller's program is incomplete. "
                            "Download the experiment again before an off-line run.",
                            kCaption, MessageButtons::Ok, MessageIcon::Warning);
            break;
        case DownloadResult::Refused:
            Ui().MessageBox("The experiment cannot be downloaded: its compiled program is not whole.",
                            kCaption, MessageButtons::Ok, MessageIcon::Warning);
            break;
    }
    return result;
}

void CExperimentDocument::ResetRunState() {
    m_pTransmissionWorker.reset();
    m_nMode = MODE_MANUAL;
    if (!m_pEngine) return;
    m_pEngine->ClearRun();
    m_pEngine->m_TickLimit = 0;
    // A controller still being connected is told once it is (the poll
    // does): what is queued meanwhile may go to its probe and be lost.
    if (m_pEngine->m_bConnected) {
        QueueModeSelection(m_pEngine->Link(), MODE_MANUAL);
    } else {
        m_bModeUntold = true;
    }
}

void CExperimentDocument::OnWorkerFinished() {
    if (!m_pTransmissionWorker) return;  // already taken care of
    m_pTransmissionWorker->Join();
    WorkersEnded();
}

void CExperimentDocument::WorkersEnded() {
    m_pTransmissionWorker.reset();
    if (m_pEngine) {
        m_pEngine->SetProgressListener({});
        m_pEngine->ClearRun();
    }
}

void CExperimentDocument::AbortRun() {
    if (m_pEngine) m_pEngine->StopRun(RunEnd::Closed);
    OnWorkerFinished();
}

namespace {
bool Connected(const CRunEngine* engine) { return engine && engine->m_bConnected; }
}  // namespace

CommandState CExperimentDocument::OnUpdateRun() const {
    // Offered while idle even before the first polls are done, so that Run
    // can say why it waits (OnRunCommand).
    const RunState state = State();
    return {Connected(m_pEngine) && (state == RunState::Paused || state == RunState::Idle), {}};
}

CommandState CExperimentDocument::OnUpdatePause() const { return {m_bReady && State() == RunState::Running, {}}; }

CommandState CExperimentDocument::OnUpdateStop() const { return {m_bReady && IsRunUnderWay(), {}}; }

CommandState CExperimentDocument::OnUpdateDownload() const { return {Connected(m_pEngine) && m_bReady && IsIdle(), {}}; }

CommandState CExperimentDocument::OnUpdateOfflineRun() const {
    return {Connected(m_pEngine) && IsIdle() && m_nMode == MODE_OFFLINE, {}};
}

CommandState CExperimentDocument::OnUpdateMode(int nMode) const {
    if (!Connected(m_pEngine)) return {false, {}};
    return {IsIdle(), m_nMode == nMode};
}

CommandState CExperimentDocument::OnUpdateModeSetup() const { return {IsIdle(), {}}; }

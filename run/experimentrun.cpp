#include "run/experimentrun.h"

#include <filesystem>

#include "device/reports.h"
#include "model/downloadimage.h"
#include "model/runcontent.h"
#include "model/valveprogram.h"
#include "run/runengine.h"
#include "run/runrecorder.h"
#include "run/runtarget.h"
#include "run/transmissionworker.h"

namespace {
const char* const kCaption = "Vantor-4";
}

CExperimentRun::CExperimentRun(CExperimentDocument& doc, CRunEngine& engine, std::function<bool()> connected)
    : m_doc(doc), m_engine(engine), m_connected(std::move(connected)) {}

CExperimentRun::~CExperimentRun() = default;

void CExperimentRun::SelectMode(int nMode) {
    if (!IsIdle()) return;
    QueueModeSelection(m_engine.Link(), nMode);
    m_nMode = nMode;
}

void CExperimentRun::OnModeSetup() {
    if (!IsIdle()) return;
    const std::optional<ModeSetupChoice> choice = m_doc.Ui().ModeSetupDialog(m_nMode, m_doc.DefaultTime());
    if (!choice || !IsIdle()) return;
    m_doc.SetDefaultTime(choice->defaultTime);
    m_doc.UpdateAllViews(nullptr, Hint::kRefillTimetable);
    if (choice->mode != m_nMode && choice->mode >= MODE_MANUAL && choice->mode <= MODE_TTL) {
        QueueModeSelection(m_engine.Link(), choice->mode);
        m_nMode = choice->mode;
    }
}

RunAnswer CExperimentRun::OnRun() {
    if (m_nMode != MODE_ONLINE) return RunAnswer::NotOnline;
    CRunEngine& engine = m_engine;
    if (engine.ResumeRun()) return RunAnswer::Resumed;
    // Only from idle: while the last run's end is still going out (its
    // run-end report follows the last tick by 100 ms, then the valves' state
    // after a stop), a run begun now would have them in its middle.
    if (!engine.IsIdle() || !m_pRunTarget) return RunAnswer::Busy;
    if (m_doc.ExperimentTime() <= 0 || m_doc.Intervals().empty()) return RunAnswer::NothingToRun;

    // The document's own table is compiled either way (the file keeps it);
    // a compensated run sends the rig's program instead.
    EventTable table = m_doc.CompileEvents();
    int tickLimit = m_doc.ExperimentTime() / TICK_MS;
    int preRollMs = 0;
    if (m_doc.Transit().compensate) {
        ValveProgram program = m_doc.CompensatedProgram();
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
    engine.SetOutputState(state);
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

RunAnswer CExperimentRun::OnRunCommand() {
    // The controller's mode and run button settle during the first polls; a
    // paused run may go on at any time.
    if (m_nMode == MODE_ONLINE && !m_bReady && State() == RunState::Idle) return RunAnswer::NotReady;
    return OnRun();
}

RunRecordHeader CExperimentRun::RecordHeader() const {
    RunRecordHeader header;
    const std::string& path = m_doc.Path();
    if (!path.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        header.experimentPath = (error ? std::filesystem::path(path) : absolute).string();
        header.experimentName = std::filesystem::path(path).filename().string();
    }
    const TransitSettings& transit = m_doc.Transit();
    header.ran = RunContentOf(m_doc);
    header.transitDelayMs = transit.rig.delayMs;
    header.compensated = transit.compensate;
    if (transit.compensate) header.preRollMs = PreRollMs(transit.rig, m_doc.UsedChannels());
    header.experimentTimeMs = m_doc.ExperimentTime();
    header.mode = m_nMode;
    for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
        header.drugs[std::size_t(c)] = std::string(m_doc.ChannelDrug(c));
    }
    header.wallStart = std::chrono::system_clock::now();
    header.monotonicStart = std::chrono::steady_clock::now();
    return header;
}

void CExperimentRun::OnPause() { m_engine.PauseRun(); }

void CExperimentRun::OnStop() {
    if (IsRunUnderWay()) m_engine.StopRun();
}

RunState CExperimentRun::State() const { return m_engine.State(); }

bool CExperimentRun::IsIdle() const { return State() == RunState::Idle; }

bool CExperimentRun::IsRunUnderWay() const {
    const RunState state = State();
    return state == RunState::Running || state == RunState::Paused;
}

void CExperimentRun::OnOfflineRun() {
    if (IsIdle()) QueueOfflineStart(m_engine.Link());
}

DownloadResult CExperimentRun::OnDownload() {
    CRunEngine& engine = m_engine;
    // A document with nothing compiled yet, or whose image from its file is
    // short or damaged in its count, sends its intervals as they stand. A
    // compensated download sends the rig's program, leaving the file's own.
    if (!ImageUsable(m_doc.DownloadImage())) m_doc.CompileEvents();
    const std::vector<std::uint8_t> image =
        m_doc.Transit().compensate ? m_doc.CompensatedProgram().image : m_doc.DownloadImage();
    const int mode = m_nMode;
    if (!engine.BeginDownload()) return DownloadResult::Refused;
    engine.TellDownload({DownloadNews::Stage::Started, 0, kDownloadReports, DownloadResult::Done});
    DownloadResult result = DownloadResult::Refused;
    int sent = 0;
    m_doc.Ui().RunWithProgress("Download", kDownloadReports, [&](const ProgressReport& report) {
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
            m_doc.Ui().MessageBox("Download over", kCaption, MessageButtons::Ok, MessageIcon::Information);
            break;
        case DownloadResult::Lost:
            // A write failed (which closed the handle): the controller's
            // loss, and the incomplete program it leaves, was told as it
            // happened.
            break;
        case DownloadResult::Interrupted:
            m_doc.Ui().MessageBox("The download was interrupted: the controller's program is incomplete. "
                            "Download the experiment again before an off-line run.",
                            kCaption, MessageButtons::Ok, MessageIcon::Warning);
            break;
        case DownloadResult::Refused:
            m_doc.Ui().MessageBox("The experiment cannot be downloaded: its compiled program is not whole.",
                            kCaption, MessageButtons::Ok, MessageIcon::Warning);
            break;
    }
    return result;
}

void CExperimentRun::ResetRunState() {
    m_pTransmissionWorker.reset();
    m_nMode = MODE_MANUAL;
    m_engine.ForgetRun();
    // A controller still being connected is told once it is (the poll
    // does): what is queued meanwhile may go to its probe and be lost.
    if (Connected()) {
        QueueModeSelection(m_engine.Link(), MODE_MANUAL);
    } else {
        m_bModeUntold = true;
    }
}

void CExperimentRun::OnWorkerFinished() {
    if (!m_pTransmissionWorker) return;  // already taken care of
    m_pTransmissionWorker->Join();
    WorkersEnded();
}

void CExperimentRun::WorkersEnded() {
    m_pTransmissionWorker.reset();
    m_engine.SetProgressListener({});
    m_engine.ClearRun();
}

void CExperimentRun::AbortRun() {
    m_engine.StopRun(RunEnd::Closed);
    OnWorkerFinished();
}

CommandState CExperimentRun::OnUpdateRun() const {
    // Offered while idle even before the first polls are done, so that Run
    // can say why it waits (OnRunCommand).
    const RunState state = State();
    return {Connected() && (state == RunState::Paused || state == RunState::Idle), {}};
}

CommandState CExperimentRun::OnUpdatePause() const { return {m_bReady && State() == RunState::Running, {}}; }

CommandState CExperimentRun::OnUpdateStop() const { return {m_bReady && IsRunUnderWay(), {}}; }

CommandState CExperimentRun::OnUpdateDownload() const { return {Connected() && m_bReady && IsIdle(), {}}; }

CommandState CExperimentRun::OnUpdateOfflineRun() const {
    return {Connected() && IsIdle() && m_nMode == MODE_OFFLINE, {}};
}

CommandState CExperimentRun::OnUpdateMode(int nMode) const {
    if (!Connected()) return {false, {}};
    return {IsIdle(), m_nMode == nMode};
}

CommandState CExperimentRun::OnUpdateModeSetup() const { return {IsIdle(), {}}; }

// CTAVIRDoc's run commands: the controller's modes, the on-line run with its
// workers, the off-line start and the download.

#include <mutex>
#include <thread>

#include "device/reports.h"
#include "model/downloadimage.h"
#include "model/tavirdoc.h"
#include "run/rectthread.h"
#include "run/rtimethread.h"
#include "run/runstate.h"
#include "run/runtarget.h"
#include "run/serialthread.h"

namespace {
const char* const kCaption = "Vantor-4";
}

// Ignored while a run is under way. Choosing the current mode sends it again, unlike OnModeSetup,
// which sends only a change.
void CTAVIRDoc::SelectMode(int nMode) {
    if (m_bRunning) return;
    SendModeSelection(nMode);
    m_nMode = nMode;
}

void CTAVIRDoc::OnModeSetup() {
    const std::optional<ModeSetupChoice> choice = Ui().ModeSetupDialog(m_nMode, m_bDefaultTime);
    if (!choice) return;
    m_bDefaultTime = choice->defaultTime;
    UpdateAllViews(nullptr, Hint::kRefillTimetable);
    // The default-time choice above is kept even when the mode stays the same; a mode outside
    // MODE_MANUAL to MODE_TTL is dropped.
    if (choice->mode != m_nMode && choice->mode >= MODE_MANUAL && choice->mode <= MODE_TTL) {
        SendModeSelection(choice->mode);
        m_nMode = choice->mode;
    }
}

// Starts an on-line run, or resumes a paused one. A new run clears the ending flags, compiles the
// events, sets the tick limit and only then starts the workers, which read all of these.
void CTAVIRDoc::OnRun() {
    if (m_nMode != MODE_ONLINE) return;
    // Resuming only sets flags: the paused run keeps its workers, events and tick limit, so
    // nothing is compiled or started again.
    if (m_bPaused) {
        m_bPaused = false;
        g_bBusy = true;
        g_bRunning = true;
        return;
    }
    // The controller counts as busy only once a run really starts, so a Run
    // that cannot start leaves the idle polling going.
    if (m_nExpTime <= 0 || m_bRunning || m_units.empty() || !m_pRunTarget) return;
    g_bBusy = true;
    m_bRunning = true;
    {
        // Cleared before the workers start: CSerialThread ends at its first step if it finds both
        // flags set.
        std::lock_guard lock(g_csFinished);
        g_bFinished = false;
        g_bStopped = false;
    }
    // OnWorkerFinished compares this count with the size of m_workerList to tell when the run is
    // over, so it starts from zero for each run.
    m_nFinishedWorkers = 0;

    CompileEvents();
    // This state goes out before the clock is released; the states that follow are sent by
    // CSerialThread as their ticks come.
    SendOutputState(g_OutputState);
    {
        std::lock_guard lock(g_csTick);
        // The division rounds down, so a last part of a tick is not counted. The limit must stand
        // before CSerialThread starts, since that worker ends once the count has reached the limit
        // and no event is due.
        g_TickLimit = m_nExpTime / TICK_MS;
    }
    g_bRunning = true;

    std::array<bool, 8> used{};
    for (const auto& unit : m_units) {
        // The range check guards the array index; a unit whose channel is outside 0 to 7 marks no
        // lane.
        if (unit->m_nChannel >= 0 && unit->m_nChannel < 8) used[std::size_t(unit->m_nChannel)] = true;
    }
    // The result is not looked at: the run goes on without the progress display.
    if (!m_pRectThread) StartProgressThread(used);

    if (!m_pRTimeThread) {
        auto worker = std::make_shared<CRTimeThread>(m_pRunTarget, m_pRunTarget->RunDC(),
                                                     m_pRunTarget->CurrentTimeRect(), RGB(0, 0, 0));
        if (!worker->Start()) return;  // the run goes on without time display and transmission
        m_workerList.push_back(worker);
        m_pRTimeThread = worker;
    }
    if (!m_pSerialThread) {
        auto worker = std::make_shared<CSerialThread>(m_pRunTarget);
        if (!worker->Start()) {
            m_bRunning = false;
            return;
        }
        // Only a worker that has started enters the list, because its size is the number of finish
        // notices OnWorkerFinished waits for.
        m_workerList.push_back(worker);
        m_pSerialThread = worker;
    }
}

bool CTAVIRDoc::StartProgressThread(const std::array<bool, 8>& used) {
    const CChannel* first = GetChannel(0);
    if (!m_pRunTarget || !first) return false;
    std::array<CRect, 8> lanes{};
    for (int c = 0; c < 8; ++c) {
        CChannel* channel = GetChannel(c);
        // A channel without units, or one that does not exist, keeps its default rectangle in
        // lanes.
        if (!used[std::size_t(c)] || !channel) continue;
        lanes[std::size_t(c)] = channel->m_rcBar;
        channel->m_bProgress = true;
    }
    auto worker = std::make_shared<CRectThread>(m_pRunTarget, m_pRunTarget->RunDC(), first->m_rcBar,
                                                RGB(0, 0, 255), lanes);
    if (!worker->Start()) return false;
    m_workerList.push_back(worker);
    m_pRectThread = worker;
    return true;
}

// m_bRunning stays set, so the run still counts as under way and Stop remains offered; OnRun sees
// m_bPaused and resumes.
void CTAVIRDoc::OnPause() {
    g_bRunning = false;
    m_bPaused = true;
}

// Asks for the end and returns without waiting; the workers are joined later, in OnWorkerFinished
// or AbortRun.
void CTAVIRDoc::OnStop() {
    g_bRunning = true;  // so that the clock sees the request in a paused run too
    m_bPaused = false;
    g_StopEvent.Set();
    m_bRunning = false;
}

void CTAVIRDoc::OnOfflineRun() { SendOfflineStart(); }

DownloadResult CTAVIRDoc::OnDownload() {
    if (m_bRunning) return DownloadResult::Refused;
    // A document with nothing compiled yet, or whose image from its file is
    // short or damaged in its count, sends its intervals as they stand.
    if (!ImageUsable(m_DownloadImage)) CompileEvents();
    // Image and mode are copied first, so the transfer works on fixed values even if the document
    // changes meanwhile.
    const std::vector<std::uint8_t> image = m_DownloadImage;
    const int mode = m_nMode;
    g_bBusy = true;
    // Refused stands unless the callback below runs and assigns the real outcome.
    DownloadResult result = DownloadResult::Refused;
    Ui().RunWithProgress("Download", kDownloadReports, [&](const ProgressReport& report) {
        result = DownloadImage(image, mode, [&report](const DownloadProgress& p) {
            return report(p.reportsSent, p.finalWait ? "The controller is storing the experiment"
                                                     : "Sending the experiment");
        });
    });
    // Cleared before a message is shown, so that busy covers the transfer alone.
    g_bBusy = false;
    switch (result) {
        case DownloadResult::Done:
            Ui().MessageBox("Download over", kCaption, MessageButtons::Ok, MessageIcon::Information);
            break;
        case DownloadResult::Lost:
            // A write failed (which closed the handle): the controller is
            // gone, whatever the download reached.
            g_bConnected = false;
            Ui().MessageBox("Vantor-4 Disconnected! ", kCaption, MessageButtons::Ok, MessageIcon::Warning);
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

void CTAVIRDoc::ResetRunState() {
    {
        std::lock_guard lock(g_csTick);
        g_TickCount = 0;
        g_TickLimit = 0;
    }
    m_pRectThread.reset();
    m_pRTimeThread.reset();
    m_pSerialThread.reset();
    // A worker is held by its slot and by this list, so it can be destroyed only once both have
    // let go; CSerialThread's destructor then kills and joins its thread.
    m_workerList.clear();
    m_nMode = MODE_MANUAL;
    SendModeSelection(MODE_MANUAL);  // without a controller the writes fail quietly
    g_bRunning = false;
    m_bPaused = false;
}

// Handles one worker's finish notice; the last one clears up the run. AbortRun empties the slots,
// so a notice still queued when it ran finds its slot empty and is not counted twice.
void CTAVIRDoc::OnWorkerFinished(int worker) {
    std::shared_ptr<CRunWorker>* slot = worker == CRunTarget::kProgressWorker ? &m_pRectThread
                                        : worker == CRunTarget::kTimeWorker   ? &m_pRTimeThread
                                                                              : &m_pSerialThread;
    if (!*slot) return;  // already taken care of
    (*slot)->Join();
    slot->reset();
    ++m_nFinishedWorkers;
    // With three workers started, the first two notices return here and the third goes on to the
    // clean-up.
    if (m_nFinishedWorkers < int(m_workerList.size())) return;

    // The run is over.
    m_workerList.clear();
    {
        std::lock_guard lock(g_csTick);
        // The count goes back to zero only after the last join: a worker still stepping would
        // otherwise see the clock fall back below its limit.
        g_TickCount = 0;
    }
    g_SynCount = 0;
    for (auto& channel : m_channels) channel->m_bProgress = false;
    m_bRunning = false;
}

// Ends the run on the calling thread, joining each worker directly instead of waiting for its
// finish notice.
void CTAVIRDoc::AbortRun() {
    OnStop();
    for (auto* slot : {&m_pRectThread, &m_pRTimeThread, &m_pSerialThread}) {
        if (!*slot) continue;
        (*slot)->Join();
        slot->reset();
        ++m_nFinishedWorkers;
    }
    m_workerList.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

CommandState CTAVIRDoc::OnUpdateRun() const {
    // A paused run still has m_bRunning set, so it needs its own term here for Run to be offered
    // as resume.
    return {g_bConnected && (m_bPaused || (m_bReady && !m_bRunning)), {}};
}

CommandState CTAVIRDoc::OnUpdatePause() const { return {!m_bPaused && m_bReady && m_bRunning, {}}; }

CommandState CTAVIRDoc::OnUpdateStop() const { return {m_bReady && m_bRunning, {}}; }

CommandState CTAVIRDoc::OnUpdateDownload() const { return {g_bConnected && m_bReady, {}}; }

CommandState CTAVIRDoc::OnUpdateOfflineRun() const { return {g_bConnected && m_nMode == MODE_OFFLINE, {}}; }

CommandState CTAVIRDoc::OnUpdateMode(int nMode) const {
    if (!g_bConnected) return {false, {}};
    // The second value marks the current mode; without a controller no mode is offered or marked.
    return {true, m_nMode == nMode};
}

#include "run/controllerpoll.h"

#include "device/controllerlink.h"
#include "device/reports.h"
#include "model/tavirdoc.h"
#include "run/connection.h"
#include "run/runengine.h"

namespace {

constexpr int kBusyCountStart = 100;

// The document's mode for the selector code of an input report.
int ModeOfSelector(std::uint8_t code) {
    switch (code) {
        case 1:
            return MODE_HOSTMANUAL;
        case 2:
            return MODE_TTL;
        case 3:
            return MODE_OFFLINE;
        case 4:
            return MODE_ONLINE;
        default:
            return MODE_MANUAL;
    }
}

}  // namespace

void CControllerPoll::Reset() {
    m_nCount = 0;
    m_doc.m_bReady = false;
}

bool CControllerPoll::OnTimer() {
    CRunEngine* engine = m_doc.Engine();
    if (!engine) return false;
    bool changed = false;
    if (m_nCount < kReadyPolls && ++m_nCount == kReadyPolls) {
        m_nCount = kBusyCountStart;
        m_doc.m_bReady = true;
        changed = true;
    }
    // The busy count starts only once the view is ready, so that a view
    // reset during a run still reaches its ready count.
    if (!engine->IsIdle()) {
        if (m_nCount >= kBusyCountStart && !CheckBusy()) changed = true;
        return changed;
    }
    if (!engine->m_bConnected) {
        m_nSelectorMode.reset();  // a new connection's first report is taken over
        return changed;
    }
    if (FollowController()) changed = true;
    return changed;
}

bool CControllerPoll::CheckBusy() {
    if (++m_nCount < kBusyCountStart + kBusyCheckPolls) return true;
    m_nCount = kBusyCountStart;
    if (!m_doc.Engine()->m_bConnected) return true;  // nothing left to check
    // Reports pile up while nobody reads them, and a device that is gone
    // still hands out those it had queued: only a read past them tells.
    CControllerLink& link = m_doc.Engine()->Link();
    InputReport report{};
    for (int i = 0; i < kMaxDrainedReports; ++i) {
        const HidReadResult result = link.HidReadReport(report, i == 0 ? kUiReadTimeoutMs : 0);
        if (result == HidReadResult::NoReport) return true;
        if (result == HidReadResult::Failed) {
            Lost(true);
            return false;
        }
    }
    return true;
}

bool CControllerPoll::FollowController() {
    CControllerLink& link = m_doc.Engine()->Link();
    InputReport newest{};
    InputReport report{};
    bool any = false;
    bool runRequested = false;
    // The controller reports every 10 ms: everything that came since the
    // last poll is read, so the newest selector and any press are acted on
    // at once. Only the first read waits.
    for (int i = 0; i < kMaxDrainedReports; ++i) {
        const HidReadResult result = link.HidReadReport(report, i == 0 ? kUiReadTimeoutMs : 0);
        if (result == HidReadResult::Failed) {
            Lost(false);
            return true;
        }
        if (result == HidReadResult::NoReport) break;
        any = true;
        newest = report;
        if (report[2] & 0x01) runRequested = true;
    }
    if (!any) return false;

    bool changed = false;
    // The selector first, so a press that comes with the switch to On-line
    // starts the run.
    // The mode follows whichever side changed it last: a turn of the
    // selector is taken over, and a mode the program chose stands until the
    // selector is turned.
    const int mode = ModeOfSelector(newest[1]);
    if (mode != m_nSelectorMode) {
        m_nSelectorMode = mode;
        if (mode != m_doc.m_nMode) {
            m_doc.m_nMode = mode;
            changed = true;
        }
    }
    if (runRequested) {
        m_doc.OnRun();  // nothing outside On-line mode or during a run
        changed = true;
    }
    return changed;
}

void CControllerPoll::Lost(bool stopRun) {
    m_connection.OnDisconnectDevice();
    // Only a run is stopped: a stop request without one would start the
    // clock counting in the middle of a download.
    if (stopRun && m_doc.IsRunUnderWay()) {
        if (CRunEngine* engine = m_doc.Engine()) engine->StopRun(RunEnd::ControllerLost);
        m_doc.OnStop();
    }
    m_connection.TellDisconnected();
}

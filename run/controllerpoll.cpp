#include "run/controllerpoll.h"

#include <utility>

#include "device/controllerlink.h"
#include "device/reports.h"
#include "run/experimentrun.h"
#include "run/runengine.h"

CControllerPoll::CControllerPoll(CExperimentRun& run) : m_run(run), m_nModeBeforeSelector(run.Mode()) {}

void CControllerPoll::Reset() {
    m_nCount = 0;
    m_run.SetReady(false);
}

bool CControllerPoll::OnTimer() {
    bool changed = false;
    if (m_nCount < kReadyPolls && ++m_nCount == kReadyPolls) {
        m_run.SetReady(true);
        changed = true;
    }
    return Poll() || changed;
}

bool CControllerPoll::Poll() {
    if (!m_run.Connected()) {
        // A new connection's first report is taken over.
        m_nSelectorMode.reset();
        m_nModeBeforeSelector = m_run.Mode();
        m_latest.reset();
        return false;
    }
    if (m_run.TakeModeUntold()) QueueModeSelection(m_run.Engine().Link(), m_run.Mode());
    return FollowController();
}

bool CControllerPoll::FollowController() {
    const std::vector<InputReport> reports = m_run.Engine().Link().TakeInputs();
    if (!reports.empty()) m_latest = reports.back();
    // During a run, its end or a download the reports are let go: a press
    // then starts nothing afterwards, and the selector's position is taken
    // over once it is over.
    if (!m_latest || !m_run.IsIdle()) return false;
    bool runRequested = false;
    for (const InputReport& report : reports) runRequested = runRequested || DecodeStatus(report).runRequested;

    bool changed = false;
    // The selector first, so a press that comes with the switch to On-line
    // starts the run.
    // The mode follows whichever side changed it last: a turn of the
    // selector is taken over, and a mode the program chose stands until the
    // selector is turned.
    const int mode = DecodeStatus(*m_latest).mode;
    if (mode != m_nSelectorMode) {
        const bool chosenMeanwhile = !m_nSelectorMode && m_run.Mode() != m_nModeBeforeSelector;
        m_nSelectorMode = mode;
        if (mode != m_run.Mode() && !chosenMeanwhile) {
            m_run.AssumeMode(mode);
            changed = true;
        }
    }
    if (runRequested) {
        m_run.OnRun();  // nothing outside On-line mode
        changed = true;
    }
    return changed;
}

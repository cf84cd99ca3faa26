#include "run/controllerpoll.h"

#include <utility>

#include "device/controllerlink.h"
#include "device/reports.h"
#include "model/experimentdocument.h"
#include "run/connection.h"
#include "run/runengine.h"

CControllerPoll::CControllerPoll(CExperimentDocument& doc, CConnection& connection)
    : m_doc(doc), m_connection(connection), m_nModeBeforeSelector(doc.m_nMode) {}

void CControllerPoll::Reset() {
    m_nCount = 0;
    m_doc.m_bReady = false;
}

bool CControllerPoll::OnTimer() {
    if (!m_doc.Engine()) return false;
    bool changed = false;
    if (m_nCount < kReadyPolls && ++m_nCount == kReadyPolls) {
        m_doc.m_bReady = true;
        changed = true;
    }
    return Poll() || changed;
}

bool CControllerPoll::Poll() {
    if (!m_doc.Engine()) return false;
    if (!m_connection.IsConnected()) {
        // A new connection's first report is taken over.
        m_nSelectorMode.reset();
        m_nModeBeforeSelector = m_doc.m_nMode;
        m_latest.reset();
        return false;
    }
    if (std::exchange(m_doc.m_bModeUntold, false)) QueueModeSelection(m_doc.Engine()->Link(), m_doc.m_nMode);
    return FollowController();
}

bool CControllerPoll::FollowController() {
    const std::vector<InputReport> reports = m_doc.Engine()->Link().TakeInputs();
    if (!reports.empty()) m_latest = reports.back();
    // During a run, its end or a download the reports are let go: a press
    // then starts nothing afterwards, and the selector's position is taken
    // over once it is over.
    if (!m_latest || !m_doc.IsIdle()) return false;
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
        const bool chosenMeanwhile = !m_nSelectorMode && m_doc.m_nMode != m_nModeBeforeSelector;
        m_nSelectorMode = mode;
        if (mode != m_doc.m_nMode && !chosenMeanwhile) {
            m_doc.m_nMode = mode;
            changed = true;
        }
    }
    if (runRequested) {
        m_doc.OnRun();  // nothing outside On-line mode
        changed = true;
    }
    return changed;
}

#pragma once

#include <optional>

#include "device/controllerlink.h"

class CExperimentRun;

// The time line view's poll of the controller, on the user-interface
// thread: every 30 ms until the run commands are available (they are
// offered once the view has been up a while), and whenever the controller's
// input changes, the connection changes or a run ends. It follows the
// controller's mode selector and run button while it is idle. It never
// waits: it takes the input reports the link's I/O thread has read since
// the last poll.
class CControllerPoll {
public:
    // Polls before the run commands are offered.
    static constexpr int kReadyPolls = 90;

    explicit CControllerPoll(CExperimentRun& run);

    // The view's first update: the run commands wait for the polls again.
    void Reset();
    // One poll, counted towards the ready count; returns whether the
    // command states may have changed.
    bool OnTimer();
    // One poll that is not counted (the controller's input or the
    // connection changed, a run ended).
    bool Poll();
    // The run commands are offered: the counted polls are over.
    bool IsReady() const { return m_nCount >= kReadyPolls; }

private:
    // Acts on the newest selector and any run request among the reports
    // taken; whether the mode changed or a run was asked for.
    bool FollowController();

    CExperimentRun& m_run;
    int m_nCount = 0;  // polls since the reset, up to kReadyPolls
    // The mode the controller's selector showed at the last poll; nothing
    // before the first report of a connection.
    std::optional<int> m_nSelectorMode;
    // The experiment's mode when the selector's position became unknown: a
    // mode chosen in the program after that stands against the first report,
    // which is no turn of the selector.
    int m_nModeBeforeSelector = 0;
    // The newest report taken, also while busy: the selector's position a
    // run left is followed once it is over, with no new report needed.
    std::optional<InputReport> m_latest;
};

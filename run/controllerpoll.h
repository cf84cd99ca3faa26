#pragma once

#include <optional>

class CConnection;
class CTAVIRDoc;

// The time line view's poll of the controller, every 30 ms on the
// user-interface thread: it makes the run commands available once the view
// has been up a while, follows the controller's mode selector and run
// button while it is idle, and checks now and then during a run or a
// download that it is still there.
class CControllerPoll {
public:
    // Polls before the run commands are offered.
    static constexpr int kReadyPolls = 90;
    // During a run or a download, one report is read this often.
    static constexpr int kBusyCheckPolls = 100;
    // At most this many waiting reports are read in one poll.
    static constexpr int kMaxDrainedReports = 64;

    CControllerPoll(CTAVIRDoc& doc, CConnection& connection) : m_doc(doc), m_connection(connection) {}

    // The view's first update: the run commands wait for the polls again.
    void Reset();
    // One poll; returns whether the command states may have changed.
    bool OnTimer();

private:
    // Reads one report now and then while busy; false when the controller
    // was lost (the run is then stopped).
    bool CheckBusy();
    // Reads the reports waiting while idle and acts on them.
    bool FollowController();
    // The controller is gone: closed, shown and said.
    void Lost(bool stopRun);

    CTAVIRDoc& m_doc;
    CConnection& m_connection;
    // Counts up to kReadyPolls, then runs from 100 to 200 for the busy checks.
    int m_nCount = 0;
    // The mode the controller's selector showed at the last poll; nothing
    // before the first report of a connection.
    std::optional<int> m_nSelectorMode;
};

#pragma once

#include <optional>

class CConnection;
class CTAVIRDoc;

// The time line view's poll of the controller, every 30 ms on the
// user-interface thread: it makes the run commands available once the view
// has been up a while, and follows the controller's mode selector and run
// button while it is idle. It never waits: it takes the input reports the
// link's I/O thread has read since the last poll.
class CControllerPoll {
public:
    // Polls before the run commands are offered.
    static constexpr int kReadyPolls = 90;

    CControllerPoll(CTAVIRDoc& doc, CConnection& connection) : m_doc(doc), m_connection(connection) {}

    // The view's first update: the run commands wait for the polls again.
    void Reset();
    // One poll; returns whether the command states may have changed.
    bool OnTimer();

private:
    // Acts on the newest selector and any run request among the reports
    // taken; whether the mode changed or a run was asked for.
    bool FollowController();

    CTAVIRDoc& m_doc;
    CConnection& m_connection;
    int m_nCount = 0;  // polls since the reset, up to kReadyPolls
    // The mode the controller's selector showed at the last poll; nothing
    // before the first report of a connection.
    std::optional<int> m_nSelectorMode;
};

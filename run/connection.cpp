/*
 * Opens the link to the controller, notices its loss and searches for it again, with the repeated
 * probing on a thread of its own. Request stores the next job and raises the job number; ProbeLoop
 * carries the job out with m_mutex released and hands the result, with that number, to m_post.
 * ConnectFinished and Reconnected check the number again, so a result overtaken by a newer request
 * is ignored. A loss reported by the link leads through OnLost to a reconnect job.
 */
#include "run/connection.h"

#include "device/controllerlink.h"
#include "platform/uiservices.h"
#include "run/runengine.h"

namespace {
const char* const kCaption = "Vantor-4";
const char* const kDisconnectedText = "Vantor-4 Disconnected! ";
const char* const kLostDuringDownloadText =
    "Vantor-4 Disconnected! The download did not finish: the controller now holds an incomplete program. "
    "Download the experiment again before an off-line run.";
}  // namespace

CConnection::CConnection(CControllerLink& link, CRunEngine& engine, UiServices& ui, Post post,
                         std::function<void(ConnectionState)> indicator, std::function<void(bool)> answering)
    : m_link(link),
      m_engine(engine),
      m_ui(ui),
      m_post(std::move(post)),
      m_indicator(std::move(indicator)),
      m_answering(std::move(answering)) {
    m_link.SetLostListener([this] { m_post([this] { OnLost(); }); });
    m_link.SetAnsweringListener([this](bool answering) {
        // Recorded directly in the listener's call, without waiting for the posted part.
        m_engine.RecordAnswering(answering);
        m_post([this, answering] {
            if (m_answering) m_answering(answering);
        });
    });
    // Started last, when the members and listeners are in place.
    m_thread = std::thread([this] { ProbeLoop(); });
}

CConnection::~CConnection() {
    m_link.SetLostListener({});
    m_link.SetAnsweringListener({});
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        ++m_job;  // a connect under way ends after its current probe
    }
    m_wake.notify_all();
    m_thread.join();
}

// Raising the number outdates the job under way, so Job::None serves as a cancel. The notify also
// cuts short the wait between reconnect attempts.
void CConnection::Request(Job job) {
    {
        std::lock_guard lock(m_mutex);
        ++m_job;
        m_nextJob = job;
    }
    m_wake.notify_all();
}

void CConnection::ProbeLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_nextJob != Job::None; });
        if (m_stop) return;
        const Job job = m_nextJob;
        const std::uint64_t number = m_job;
        // True means stopped or overtaken, and the top of the loop sorts out which. A timeout
        // gives false and goes on to the attempt.
        if (job == Job::Reconnect &&
            m_wake.wait_for(lock, kReconnectInterval, [&] { return m_stop || !Current(number); })) {
            continue;
        }
        // Released while the device is opened, so that Request and the destructor need not wait
        // for it.
        lock.unlock();
        const bool opened = job == Job::Connect ? ConnectProbes(number) : m_link.HidOpenDevice(true);
        const int busyPid = m_link.BusyPid();
        lock.lock();
        if (!Current(number)) {
            if (opened) m_link.Close();  // asked for something else meanwhile
            continue;
        }
        if (job == Job::Reconnect && !opened) continue;  // looked for again after the interval
        // Cleared under the same lock as the check above, so a newer request cannot be wiped out.
        // Until here the job stays set, which is what repeats a failed reconnect.
        m_nextJob = Job::None;
        if (job == Job::Connect) {
            m_post([this, number, opened, busyPid] { ConnectFinished(number, opened, busyPid); });
        } else {
            m_post([this, number] { Reconnected(number); });
        }
    }
}

// One success among the attempts is enough; the last open is the one that leaves the link open for
// the caller.
bool CConnection::ConnectProbes(std::uint64_t job) {
    // The probe opens the controller once and closes it again; the
    // attempts after a success do not search.
    bool search = true;
    bool found = false;
    for (int i = 0; i < kProbeAttempts && Current(job); ++i) {
        if (m_link.HidOpenDevice(search)) {
            found = true;
            search = false;
            m_link.Close();
        }
    }
    return found && Current(job) && m_link.HidOpenDevice(true);
}

void CConnection::OnConnectDevice() {
    if (IsConnected()) {
        m_ui.MessageBox("Vantor-4 Already Opened!", kCaption, MessageButtons::Ok, MessageIcon::Information);
        return;
    }
    if (m_state == ConnectionState::Connecting) return;
    Request(Job::Connect);
    SetState(ConnectionState::Connecting);
}

void CConnection::ConnectFinished(std::uint64_t job, bool opened, int busyPid) {
    if (!Current(job)) return;
    if (opened) {
        SetState(ConnectionState::Connected);
        return;
    }
    const MessageAnswer answer =
        m_ui.MessageBox(CannotConnectText(busyPid), kCaption, MessageButtons::RetryCancel, MessageIcon::Question);
    if (!Current(job)) return;  // connected or disconnected while the question was open
    if (answer == MessageAnswer::Retry) {
        // The state stays Connecting, so OnConnectDevice goes on ignoring further calls.
        Request(Job::Connect);
    } else {
        Request(Job::None);
        SetState(ConnectionState::Disconnected);
    }
}

// A positive busyPid is named in the text, a negative one says only that another program has the
// controller, and 0 adds nothing.
std::string CConnection::CannotConnectText(int busyPid) {
    std::string text = "Can't connect to Vantor-4!\nPlease check and retry  ";
    if (busyPid > 0) {
        text += "\n(Vantor-4 is in use by another program, process " + std::to_string(busyPid) + ")";
    } else if (busyPid < 0) {
        text += "\n(Vantor-4 is in use by another program)";
    }
    return text;
}

void CConnection::OnDisconnectDevice() {
    // Must come before Close: a probe that finishes later finds itself outdated and closes what it
    // opened. The other way round, it could open the link after the Close and leave it open.
    Request(Job::None);
    m_link.Close();
    SetState(ConnectionState::Disconnected);
}

// Tries once on the calling thread, without ProbeLoop, and leaves telling the user of a failure to
// the caller.
bool CConnection::OpenNow() {
    if (m_state == ConnectionState::Connected) return true;
    if (!m_link.HidOpenDevice(true)) return false;
    SetState(ConnectionState::Connected);
    return true;
}

void CConnection::OnLost() {
    if (m_state != ConnectionState::Connected) return;  // a probe's, or after a Disconnect
    SetState(ConnectionState::Lost);
    // Asked for before the message box, so the search goes on while the message is open.
    Request(Job::Reconnect);
    // Read before the stop, so the message below fits what the loss interrupted.
    const RunState state = m_engine.State();
    // Only a run is stopped: a stop request without one would start the
    // clock counting in the middle of a download.
    if (state == RunState::Running || state == RunState::Paused) m_engine.StopRun(RunEnd::ControllerLost);
    m_ui.MessageBox(state == RunState::Downloading ? kLostDuringDownloadText : kDisconnectedText, kCaption,
                    MessageButtons::Ok, MessageIcon::Warning);
}

void CConnection::Reconnected(std::uint64_t job) {
    if (!Current(job)) return;
    SetState(ConnectionState::Connected);
}

void CConnection::SetState(ConnectionState state) {
    // The exchange yields the old state, so setting the same state again does not call the
    // indicator.
    if (m_state.exchange(state) != state && m_indicator) m_indicator(state);
}

bool CConnection::IsConnected() const { return m_state == ConnectionState::Connected; }

CommandState CConnection::OnUpdateConnectDevice() const {
    // Stays enabled after a loss too: connecting then replaces the reconnect job.
    return {!IsConnected() && m_state != ConnectionState::Connecting, {}};
}

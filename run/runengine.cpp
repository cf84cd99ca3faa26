/*
 * Keeps the clock, state and shared data of a run. BeginRun loads the event table and enters
 * Running; the tick thread then counts in TickTimerProc, which wakes the workers and, at the limit
 * or on a stop, goes to Finishing and calls EndRun. The engine is Idle again only when both EndRun
 * and ClearRun have done their part. State changes go through Transition, and separate locks guard
 * the state, ticks, table, ending and record, so readers on other threads get copies.
 */
#include "run/runengine.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "device/controllerlink.h"
#include "device/reports.h"
#include "model/interval.h"
#include "run/runrecorder.h"
#include "run/ticktimer.h"

CRunEngine::CRunEngine(CControllerLink& link) : m_link(link), m_recorder(std::make_unique<CRunRecorder>()) {}

// The clock is stopped first: once its thread is joined, no firing can send a report on the link
// being closed.
CRunEngine::~CRunEngine() {
    StopClock();
    // A queued report's completion may refer to the engine: none outlives it.
    m_link.Close();
    m_link.WaitClosed();
}

void CRunEngine::StartClock() {
    // The state's lock is taken before the clock's, the same order as in Transition; the reverse
    // could deadlock. Holding both also means the new clock starts with the activity that fits the
    // state.
    std::lock_guard state(m_csState);
    std::lock_guard lock(m_csClock);
    if (!m_clock) m_clock = std::make_unique<CTickThread>([this] { TickTimerProc(); }, m_state == RunState::Running);
}

void CRunEngine::StopClock() {
    std::unique_ptr<CTickThread> clock;
    {
        std::lock_guard lock(m_csClock);
        clock = std::move(m_clock);
    }
    // Joined outside the lock: a firing under way may change the state.
    clock.reset();
}

void CRunEngine::SetStateListener(std::function<void(RunState)> listener) {
    std::lock_guard lock(m_csState);
    m_stateListener = std::move(listener);
}

// Changes the state only if it is still the expected one, so of two racing callers one wins and
// the other gets false. The listener is copied and called after the locks are released, which lets
// it ask for the state or change it.
bool CRunEngine::Transition(RunState from, RunState to) {
    std::function<void(RunState)> listener;
    {
        std::lock_guard lock(m_csState);
        if (m_state != from) return false;
        m_state = to;
        listener = m_stateListener;
        // Under the state's lock, so that the clock follows the changes in
        // their order.
        std::lock_guard clock(m_csClock);
        if (m_clock) m_clock->SetActive(to == RunState::Running);
    }
    m_stateChanged.notify_all();
    if (listener) listener(to);
    return true;
}

// Must not be called on the tick thread to await a run's end: EndRun works on that thread and
// could not finish.
bool CRunEngine::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_csState);
    return m_stateChanged.wait_for(lock, timeout, [this] { return m_state == RunState::Idle; });
}

bool CRunEngine::BeginDownload() { return Transition(RunState::Idle, RunState::Downloading); }

void CRunEngine::EndDownload() { Transition(RunState::Downloading, RunState::Idle); }

void CRunEngine::SetDownloadListener(std::function<void(const DownloadNews&)> listener) {
    std::lock_guard lock(m_csDownloadListener);
    m_downloadListener = std::move(listener);
}

void CRunEngine::TellDownload(const DownloadNews& news) {
    // Held during the call, so once SetDownloadListener has returned on another thread, the
    // listener it replaced is no longer running.
    std::lock_guard lock(m_csDownloadListener);
    if (m_downloadListener) m_downloadListener(news);
}

void CRunEngine::SetProgressListener(std::function<void()> listener) {
    std::lock_guard lock(m_csProgress);
    m_progressListener = std::move(listener);
}

// Sets the tick from which the listener is told. BeginRun puts it back to 0, so each tick tells
// until the listener names a later one.
void CRunEngine::TellProgressAt(int tick) { m_progressAt = tick; }

void CRunEngine::TellProgress() {
    std::lock_guard lock(m_csProgress);
    if (m_progressListener) m_progressListener();
}

bool CRunEngine::PauseRun() { return Transition(RunState::Running, RunState::Paused); }

bool CRunEngine::ResumeRun() { return Transition(RunState::Paused, RunState::Running); }

// Clears one of the two pending flags; the part that ends last finds both clear and makes the
// engine idle. The flag and the test share one lock, so two parts ending together cannot both miss
// it.
void CRunEngine::FinishPart(bool& part) {
    bool idle = false;
    {
        std::lock_guard lock(m_csState);
        part = false;
        idle = m_state == RunState::Finishing && !m_bEndPending && !m_bWorkersPending;
    }
    if (idle) Transition(RunState::Finishing, RunState::Idle);
}

void CRunEngine::TickTimerProc() {
    if (m_state != RunState::Running) return;
    bool stopRequested = false;
    {
        std::lock_guard lock(m_csFinished);
        stopRequested = std::exchange(m_bStopRequested, false);
    }
    bool over = false;
    int count = 0;
    RunEnd how = RunEnd::ReachedEnd;
    {
        std::lock_guard lock(m_csTick);
        ++m_TickCount;
        m_nTicksRun = m_TickCount;
        if (stopRequested) {
            // The count jumps to the limit so that workers see the run as over, while m_nTicksRun
            // keeps the true figure. A stop taken at tick 300 of 1000 leaves the count at 1000 and
            // m_nTicksRun at 300.
            m_TickCount = int(m_TickLimit);
            m_bCountJumped = true;
        }
        over = m_TickCount >= m_TickLimit;
        count = m_TickCount;
    }
    if (over) {
        std::lock_guard lock(m_csFinished);
        m_bStopped = stopRequested;
        m_bFinished = true;
        m_bStopRequested = false;  // one that came during this firing ends nothing more
        if (stopRequested) how = m_stopReason;
    }
    if (over) {
        {
            // Set before Finishing is entered: workers that end at once would otherwise find
            // nothing pending and make the engine idle before EndRun has sent its reports.
            std::lock_guard lock(m_csState);
            m_bEndPending = true;
        }
        Transition(RunState::Running, RunState::Finishing);
    }
    // The progress first: the display then shows the run's last tick before
    // the worker's end is told.
    if (over || count >= m_progressAt) TellProgress();
    if (over) {
        m_TickSignal.Advance();
    } else if (count >= m_TickSignal.earliest) {
        // Not reached while the count is below the signal's earliest tick, so such ticks do not
        // touch the signal.
        m_TickSignal.Advance(count);
    }
    if (over) EndRun(how);
}

// Runs on the tick thread, so its waits hold up that thread and not the user interface.
void CRunEngine::EndRun(RunEnd how) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopState after;
    {
        // Read after the wait, so a stop state set up to that moment still applies.
        std::lock_guard lock(m_csFinished);
        after = m_stopState;
    }
    const int tick = TicksRun();
    const auto ended = std::chrono::steady_clock::now();
    // A failed send overrides any other reason, and thereby also skips setting the valves below.
    if (SendReport(m_link, RunEndReport()) != 0) how = RunEnd::ControllerLost;
    // The end goes into the record before the valve state that follows a stop; RecordEventsTable
    // leaves out states that come after the end line.
    if (m_bRecording) m_recorder->End(how, tick, ended);
    // A stop (never a natural end, whose last event has set the valves, nor
    // a lost controller) leaves the valves as chosen.
    const std::optional<std::uint8_t> valves = after.Valves();
    if ((how == RunEnd::Stopped || how == RunEnd::Closed) && valves) {
        std::chrono::steady_clock::time_point written;
        if (SendOutputState(m_link, *valves, &written) == 0) {
            m_OutputState = *valves;
            RecordState(tick, written, *valves, StateReason::AfterStop);
        }
    }
    {
        std::lock_guard lock(m_csRecord);
        // Cleared and finished under the record's lock, so Mark and RecordAnswering either get in
        // before Finish or find the recording over.
        if (m_bRecording.exchange(false)) m_recorder->Finish();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FinishPart(m_bEndPending);
}

void CRunEngine::StartRecord(RunRecordHeader header) {
    if (header.runId.empty()) header.runId = MakeRunId(header.wallStart);
    // Read before the run sends anything, so the header tells how the valves stood beforehand and
    // whether that is known.
    const ControllerValves valves = Valves();
    header.valvesBefore = valves.state;
    header.valvesKnown = valves.known;
    {
        std::lock_guard lock(m_csRecord);
        m_bRecording = true;
        m_recorder->Begin(std::move(header));
    }
    // The header (read from the experiment's file on the recorder's thread)
    // is told before the run's first report, which the event stream then
    // tells at once; a file that is slow to read holds the run up no longer.
    m_recorder->WaitBegun(kRecordHeaderWait);
}

bool CRunEngine::Mark(const std::string& text) {
    // Tick and time are taken before the lock, so waiting for it does not shift the mark. The
    // counted tick is used because after a stop the plain count has jumped to the limit.
    const int tick = ReadRunTicks().counted;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_csRecord);
    if (!m_bRecording) return false;
    m_recorder->Mark(tick, now, text);
    return true;
}

void CRunEngine::RecordAnswering(bool answering) {
    const int tick = ReadRunTicks().counted;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_csRecord);
    if (m_bRecording) m_recorder->Answering(answering, tick, now);
}

void CRunEngine::RecordState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                             StateReason why) {
    // Remembered even when nothing is being recorded, together with the connection it was sent on,
    // since Valves relies on both.
    m_StateSent = state;
    m_stateSentOn = m_link.Connection();
    if (m_bRecording) m_recorder->OutputState(tick, written, state, why);
}

// The state counts as known only while the link is open on the same connection that carried it.
// After a reconnection it is unknown until another state is sent.
CRunEngine::ControllerValves CRunEngine::Valves() const {
    const std::uint64_t connection = m_link.Connection();
    return {m_StateSent, m_link.IsOpen() && connection != 0 && m_stateSentOn == connection};
}

void CRunEngine::SetStopState(StopState state) {
    std::lock_guard lock(m_csFinished);
    m_stopState = state;
}

StopState CRunEngine::GetStopState() const {
    std::lock_guard lock(m_csFinished);
    return m_stopState;
}

// Returns false and leaves a run under way untouched unless the engine is idle. The table and
// counters are set before the final Transition, because that one starts the ticking. tickLimit
// includes the pre-roll.
bool CRunEngine::BeginRun(EventTable table, int tickLimit, int preRollMs) {
    if (!IsIdle()) return false;
    {
        std::lock_guard lock(m_csFinished);
        m_bFinished = false;
        m_bStopped = false;
        m_bStopRequested = false;
    }
    {
        std::lock_guard lock(m_csTable);
        m_EventStates = std::move(table.states);
        m_EventTimes = std::move(table.ticks);
    }
    {
        std::lock_guard lock(m_csTick);
        m_TickCount = 0;
        m_nTicksRun = 0;
        m_bCountJumped = false;
        m_TickLimit = tickLimit;
        m_nPreRollMs = preRollMs;
    }
    m_progressAt = 0;
    {
        std::lock_guard lock(m_csState);
        m_bEndPending = false;
        // Keeps the engine from going idle after the end until ClearRun reports the workers done.
        m_bWorkersPending = true;
    }
    return Transition(RunState::Idle, RunState::Running);
}

void CRunEngine::StopRun(RunEnd why) {
    {
        std::lock_guard lock(m_csFinished);
        if (m_bFinished) return;
        // The first reason stands, except that a lost controller replaces it: Stopped then Closed
        // stays Stopped, and ControllerLost after that wins.
        if (!m_bStopRequested || why == RunEnd::ControllerLost) m_stopReason = why;
        m_bStopRequested = true;
    }
    // A paused run counts the next tick, which ends it.
    Transition(RunState::Paused, RunState::Running);
}

bool CRunEngine::StopRequested() const {
    std::lock_guard lock(m_csFinished);
    return m_bStopRequested;
}

CRunEngine::Ending CRunEngine::ReadEnding() const {
    std::lock_guard lock(m_csFinished);
    return {m_bFinished, m_bStopped};
}

// Copies the event under the lock, so ClearRun cannot empty the table during the read. An index
// outside the table still gets the count, which is 0 once the run is cleared.
CRunEngine::TableEvent CRunEngine::EventAt(int index) const {
    std::lock_guard lock(m_csTable);
    TableEvent event;
    event.count = int(m_EventTimes.size());
    if (index >= 0 && index < event.count) {
        event.tick = m_EventTimes[std::size_t(index)];
        event.state = m_EventStates[std::size_t(index)];
    }
    return event;
}

// Drops the limit too, which ClearRun keeps.
void CRunEngine::ForgetRun() {
    ClearRun();
    std::lock_guard lock(m_csTick);
    m_TickLimit = 0;
}

// Called once the workers are done. It leaves m_nTicksRun alone, because EndRun may still be in
// its wait and reads it for the record afterwards.
void CRunEngine::ClearRun() {
    {
        std::lock_guard lock(m_csFinished);
        m_bStopRequested = false;
    }
    {
        std::lock_guard lock(m_csTick);
        m_TickCount = 0;
        m_bCountJumped = false;
    }
    {
        std::lock_guard lock(m_csTable);
        m_EventStates.clear();
        m_EventTimes.clear();
    }
    // A run that never reached its count's end (it could not start its
    // worker) is over at once.
    if (Transition(RunState::Running, RunState::Idle) || Transition(RunState::Paused, RunState::Idle)) return;
    FinishPart(m_bWorkersPending);
}

RunTicks CRunEngine::ReadRunTicks() const {
    std::lock_guard lock(m_csTick);
    // All three come from one lock, so count and limit belong to the same moment. The third is the
    // number of ticks truly counted, even after a stop has moved the count.
    return {m_TickCount, m_TickLimit, m_bCountJumped ? m_nTicksRun : m_TickCount.load()};
}

int CRunEngine::TicksRun() const {
    std::lock_guard lock(m_csTick);
    return m_nTicksRun;
}

RunPreRoll CRunEngine::PreRoll() const {
    std::lock_guard lock(m_csTick);
    return {m_nPreRollMs, NearestTick(m_nPreRollMs)};
}

// Negative during a pre-roll: at 20 ms a tick, tick 50 of a 3000 ms pre-roll gives 1000 - 3000 =
// -2000.
int CRunEngine::ChamberMs(int tick) const { return tick * TICK_MS - PreRoll().ms; }

CRunEngine::Progress CRunEngine::ReadProgress() const {
    const RunTicks ticks = ReadRunTicks();
    const int preRollTicks = PreRoll().ticks;
    std::lock_guard lock(m_csFinished);
    // Clamped so that the pre-roll shows as no progress: count 100 of 1150 with 150 pre-roll ticks
    // reads as 0 of 1000.
    return {std::max(0, ticks.count - preRollTicks), std::max(0, ticks.limit - preRollTicks), m_bFinished};
}

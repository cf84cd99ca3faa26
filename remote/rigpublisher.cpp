/*
 * Turns what the run engine, its recorder, the owner and the bridge report into named JSON
 * messages on an event sink. The recorder's news drives the run, valve and mark messages: Begun
 * stores the run's id, drugs and valve state, the news after it relies on them, and Ended marks
 * the run closed. SetStatus and SetBridge keep copies that the heartbeat thread and other readers
 * use. One mutex guards this shared state and is released before each message is published, so a
 * slow sink does not hold up those readers. The destructor detaches the listeners before it stops
 * the heartbeat.
 */
#include "remote/rigpublisher.h"

#include <utility>

#include "run/experimentrun.h"
#include "model/timetext.h"
#include "remote/eventmessage.h"
#include "remote/modenames.h"
#include "run/runengine.h"
#include "run/runrecorder.h"

namespace {

using nlohmann::json;

// Makes a missing value, such as the path of an experiment never saved, JSON null instead of an
// empty string.
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

const char* DownloadResultText(DownloadResult result) {
    switch (result) {
        case DownloadResult::Done: return "done";
        case DownloadResult::Lost: return "lost";
        case DownloadResult::Interrupted: return "interrupted";
        case DownloadResult::Refused: return "refused";
    }
    return "refused";
}

// Seconds on CLOCK_MONOTONIC, as the record's monotonic_start and t_mono give them.
double SteadySeconds(std::chrono::steady_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

}  // namespace

RigStatus RigStatusOf(const CExperimentRun* run, const CRunEngine& engine, bool connected) {
    RigStatus status;
    status.connected = connected;
    // False without a connection, whatever the link says.
    status.answering = status.connected && engine.Link().Answering();
    // Without a run the defaults stand: mode 0, an empty path and no experiment time.
    if (run) {
        const CExperimentDocument* doc = &run->Document();
        status.mode = run->Mode();
        status.experimentPath = doc->Path();
        status.modified = doc->IsModified();
        status.experimentTimeMs = doc->ExperimentTime();
    }
    return status;
}

CRigPublisher::CRigPublisher(CEventSink& sink, CRunEngine& engine, std::chrono::milliseconds heartbeat)
    : m_sink(sink), m_engine(engine), m_heartbeatPeriod(heartbeat) {
    // News may arrive from here on, before the constructor ends; the members it uses already have
    // their initial values.
    m_engine.Recorder().SetNewsListener([this](const RecordNews& news) { OnRecordNews(news); });
    m_engine.SetDownloadListener([this](const DownloadNews& news) { OnDownloadNews(news); });
    m_heartbeat = std::thread([this] { Heartbeat(); });
}

CRigPublisher::~CRigPublisher() {
    // Once these return, no news is being handled.
    m_engine.Recorder().SetNewsListener({});
    m_engine.SetDownloadListener({});
    {
        // Set under the mutex so that the heartbeat cannot test the flag, miss the notify and then
        // sleep a whole period. The join waits for a message being sent, so the sink must outlive
        // this object.
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_heartbeat.join();
}

void CRigPublisher::SetStatus(const RigStatus& status, bool modeSent) {
    bool modeChanged = false;
    bool connectionChanged = false;
    {
        // Comparing and storing under one lock means that each change is noticed once. The same
        // mode given twice publishes nothing unless modeSent is true. A new path or modified flag
        // is stored but sends no message; readers see it through Status.
        std::lock_guard lock(m_mutex);
        modeChanged = modeSent || !m_statusSet || status.mode != m_status.mode;
        connectionChanged = !m_statusSet || status.connected != m_status.connected ||
                            status.answering != m_status.answering;
        m_status = status;
        m_statusSet = true;
    }
    // Built from the argument and not from m_status, which may not be read once the lock is
    // released.
    if (modeChanged) m_sink.Publish("mode", {{"mode", ModeName(status.mode)}});
    if (connectionChanged) {
        m_sink.Publish("connection", {{"connected", status.connected}, {"answering", status.answering}});
    }
}

RigStatus CRigPublisher::Status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void CRigPublisher::SetBridge(const RigBridge& bridge) {
    {
        std::lock_guard lock(m_mutex);
        m_bridge = bridge;
    }
    // Sent on each call, even when nothing differs from the last state.
    m_sink.Publish("bridge", {{"state", bridge.state}, {"dropped", bridge.dropped}, {"endpoint", bridge.endpoint}});
}

RigBridge CRigPublisher::Bridge() const {
    std::lock_guard lock(m_mutex);
    return m_bridge;
}

void CRigPublisher::RunStateChanged(RunState state) {
    const char* event = nullptr;
    json run;
    {
        std::lock_guard lock(m_mutex);
        // Only two moves send anything: Running to Paused, and Paused to Running with no end in
        // sight. Idle to Running sends nothing here, because the start is published from the
        // recorder's Begun news.
        const RunState before = std::exchange(m_runState, state);
        if (before == RunState::Running && state == RunState::Paused) event = "paused";
        // A stop given during a pause lets the run count the tick that ends
        // it: that is no resume.
        const bool ending = m_engine.StopRequested() || m_engine.ReadProgress().finished;
        if (before == RunState::Paused && state == RunState::Running && !ending) event = "resumed";
        run = m_runOpen ? json(m_runId) : json(nullptr);
    }
    if (!event) return;
    m_sink.Publish("run", {{"event", event}, {"run", run}, {"tick", m_engine.ReadRunTicks().counted}});
}

bool CRigPublisher::Mark(const std::string& text) {
    // A recorded mark is published from the record's news, with its tick and offset.
    if (m_engine.Mark(text)) return true;
    // Nothing was recorded, so no news will follow and the message is sent here, with null for the
    // run, tick and offset. Sending it for a recorded mark too would publish that mark twice.
    m_sink.Publish("mark", {{"text", text}, {"run", nullptr}, {"tick", nullptr}, {"offset_us", nullptr}});
    return false;
}

void CRigPublisher::SetValveListener(std::function<void(std::uint8_t previous, std::uint8_t state)> listener) {
    // OnRecordNews holds this same mutex while it calls the listener, so the swap waits for a
    // running call to end. For that reason a listener must not call this method itself.
    std::lock_guard lock(m_valveListenerMutex);
    m_valveListener = std::move(listener);
}

namespace {
// The rig's delays, whether the run compensates them and its pre-roll: a
// valve message's tick is valve time; the drug is in the chamber at
// tick × 0.02 - pre_roll_s + delay_s[channel - 1].
json TransitJson(const RunRecordHeader& header) {
    // Milliseconds become seconds, divided by 1000.0 to keep the fraction: 350 gives 0.35. With
    // that delay and a pre-roll of 0.4 s, tick 500 puts the drug in the chamber at 10 - 0.4 + 0.35
    // = 9.95 s.
    json delays = json::array();
    for (int ms : header.transitDelayMs) delays.push_back(ms / 1000.0);
    return {{"delay_s", delays}, {"compensated", header.compensated}, {"pre_roll_s", header.preRollMs / 1000.0}};
}
}  // namespace

void CRigPublisher::OnRecordNews(const RecordNews& news) {
    switch (news.kind) {
        case RecordNews::Kind::Begun: {
            // Dereferenced without a test: Begun news must carry a header.
            const RunRecordHeader& header = *news.header;
            {
                std::lock_guard lock(m_mutex);
                // Kept because the later news is published under this id and with these drug
                // names. Stored before the "started" message goes out, so a heartbeat that follows
                // it already names the run.
                m_runId = header.runId;
                m_drugs = header.drugs;
                m_valves = header.valvesBefore;
                m_valvesKnown = header.valvesKnown;
                m_runOpen = true;
            }
            m_sink.Publish("run", {{"event", "started"},
                                   {"run", header.runId},
                                   {"experiment", TextOrNull(header.experimentPath)},
                                   {"checksum", TextOrNull(news.checksum)},
                                   {"unsaved_changes", news.unsaved},
                                   {"record", news.files.empty() ? json(nullptr) : json(news.files.front().string())},
                                   {"experiment_time_ms", header.experimentTimeMs},
                                   {"experiment_time", FormatTime(header.experimentTimeMs)},
                                   {"mode", ModeName(header.mode)},
                                   {"transit", TransitJson(header)},
                                   // A report was written at monotonic_start + offset_us.
                                   {"monotonic_start", SteadySeconds(header.monotonicStart)}});
            return;
        }
        case RecordNews::Kind::State: {
            ValveReport report;
            std::array<std::string, 8> drugs;
            {
                std::lock_guard lock(m_mutex);
                report.runId = m_runId;
                // A known 0x01 followed by 0x03 reports previous 0x01, one channel changed. If the
                // valves were unknown, 0x03 reports previous 0xFC, so all eight differ; the cast
                // cuts the complement, computed as an int, back to eight bits. The known flag
                // turns true here, so this happens at most once per run.
                const std::uint8_t before = std::exchange(m_valves, news.state);
                // Valves not known before: the state sets every channel.
                report.previous = std::exchange(m_valvesKnown, true) ? before : std::uint8_t(~news.state);
                // Copied so that the message can be built after the lock is released.
                drugs = m_drugs;
            }
            report.tick = news.tick;
            report.offsetUs = news.offsetUs;
            report.state = news.state;
            report.why = news.why;
            m_sink.Publish("valve", ValveEventBody(report, drugs));
            // The stream is told first, then the listener. m_mutex is already free, so a listener
            // that leads to SetBridge does not block on it.
            std::lock_guard lock(m_valveListenerMutex);
            if (m_valveListener) m_valveListener(report.previous, report.state);
            return;
        }
        case RecordNews::Kind::Mark: {
            std::string run;
            {
                std::lock_guard lock(m_mutex);
                run = m_runId;
            }
            m_sink.Publish("mark", {{"text", news.text}, {"run", run}, {"tick", news.tick}, {"offset_us", news.offsetUs}});
            return;
        }
        case RecordNews::Kind::Ended: {
            std::string run;
            {
                std::lock_guard lock(m_mutex);
                run = m_runId;
                // The id stays stored, but from now on heartbeats and pause messages give the run
                // as null.
                m_runOpen = false;
            }
            m_sink.Publish("run", {{"event", "ended"},
                                   {"run", run},
                                   {"how", RunEndText(news.how)},
                                   {"tick", news.tick},
                                   {"offset_us", news.offsetUs}});
            return;
        }
    }
}

void CRigPublisher::OnDownloadNews(const DownloadNews& news) {
    json body = {{"sent", news.sent}, {"total", news.total}, {"result", nullptr}};
    switch (news.stage) {
        case DownloadNews::Stage::Started: {
            std::lock_guard lock(m_mutex);
            // Reset for each download; otherwise the tenths reached by the last one would silence
            // the progress of the next.
            m_downloadTenth = 0;
            body["event"] = "started";
            break;
        }
        case DownloadNews::Stage::Progress: {
            // Multiplied before dividing, since sent / total alone would stay 0 until the end: 37
            // of 120 gives 370 / 120 = 3. A total of 0 counts as tenth 0 and so sends no progress.
            const int tenth = news.total > 0 ? news.sent * 10 / news.total : 0;
            std::lock_guard lock(m_mutex);
            // Thins the news to one message for each new tenth: after 37 of 120, the next one goes
            // out at 48.
            if (tenth <= m_downloadTenth) return;
            m_downloadTenth = tenth;
            body["event"] = "progress";
            break;
        }
        case DownloadNews::Stage::Ended:
            // Every result but Done is "failed" as an event; the "result" field says which kind it
            // was.
            body["event"] = news.result == DownloadResult::Done ? "done" : "failed";
            body["result"] = DownloadResultText(news.result);
            break;
    }
    m_sink.Publish("download", std::move(body));
}

void CRigPublisher::Heartbeat() {
    std::unique_lock lock(m_mutex);
    // The wait returns false when the period runs out, which sends a message, and true once
    // m_ending is set, which ends the loop. The first message therefore comes one period after the
    // start, and a stray wake-up sends nothing.
    while (!m_wake.wait_for(lock, m_heartbeatPeriod, [this] { return m_ending; })) {
        json body = {{"connected", m_status.connected},
                     {"answering", m_status.answering},
                     {"mode", ModeName(m_status.mode)},
                     {"bridge", m_bridge.state},
                     {"run_state", RunStateText(m_engine.State())},
                     {"tick", m_engine.ReadRunTicks().counted},
                     {"run", m_runOpen ? json(m_runId) : json(nullptr)}};
        // Released while publishing so that SetStatus and the recorder's news are not held up. If
        // m_ending is set meanwhile, the next wait sees it before sleeping and the thread ends at
        // once.
        lock.unlock();
        m_sink.Publish("hb", std::move(body));
        lock.lock();
    }
}

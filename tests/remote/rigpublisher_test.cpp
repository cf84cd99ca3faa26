// The rig's event stream, judged against the run record the same run wrote
// and the emulated controller it ran on.

#include "remote/rigpublisher.h"

#include <fstream>
#include <mutex>
#include <utility>

#include "recordingsink.h"
#include "runfixture.h"
#include "runrecordreader.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class RigPublisherTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        run.SetReady(true);
        engine.Recorder().SetPlaces(temp / "runs");
        engine.SetStateListener([this](RunState state) { publisher.RunStateChanged(state); });
        std::ofstream(temp / "cells.kdx") << "abc";
        doc.SetPath((temp / "cells.kdx").string());
    }
    void TearDown() override {
        DocumentRunFixture::TearDown();
        engine.SetStateListener({});
    }

    // Once every line of the record is written, and so every message of it published.
    RunRecordContents Record() {
        engine.Recorder().Flush();
        const auto files = engine.Recorder().Files();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? RunRecordContents{} : ReadRunRecord(files.front());
    }

    RecordingSink sink;
    CRigPublisher publisher{sink, engine};
};

json Change(int channel, bool open, const char* drug) {
    return {{"channel", channel}, {"open", open}, {"drug", drug}};
}

}  // namespace

// The run's messages come in the record's order with the record's numbers:
// its start, each valve state (with what changed since the state before,
// the first compared with the controller's state before the run), a mark,
// its end and the valves' state after the stop.
TEST_F(RigPublisherTest, ARunIsPublishedAsItsRecordSaysIt) {
    std::mutex mutex;
    std::vector<std::pair<int, int>> bridged;
    publisher.SetValveListener([&](std::uint8_t previous, std::uint8_t state) {
        std::lock_guard lock(mutex);
        bridged.emplace_back(previous, state);
    });
    engine.SetStopState(StopState::CloseAll());
    Experiment(60'000, {{0, 0, 30'000}});
    doc.Intervals().front()->SetDrug("NaCl");
    doc.AddInterval(*MakeUnit(1, 2'000, 3'000, "KCl"));
    doc.AddInterval(*MakeUnit(1, 60, 1'000, "Ringer"));  // made last: the drug its row shows
    // Channel 3 left open on this connection by a run before.
    engine.RecordState(0, std::chrono::steady_clock::now(), 0x04, StateReason::AfterStop);
    engine.SetOutputState(0x00);
    // A rig, not compensated: the run is as without one, and says the delays.
    {
        TransitSettings changed = doc.Transit();
        changed.rig.delayMs = {1'500, 250, 0, 0, 0, 0, 0, 600'000};
        doc.SetTransit(changed);
    }

    const int before = StartOnlineRun();
    Ticks(5);
    ASSERT_TRUE(watched.WaitForWrites(before + 6)) << "the events at 0 and 60 ms went out";
    EXPECT_TRUE(publisher.Mark("washout"));
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    const RunRecordContents record = Record();
    EXPECT_FALSE(publisher.Mark("after the run"));

    const std::string runId = record.header.at("run_id");
    const auto messages = sink.Messages({"run", "valve", "mark"});
    ASSERT_EQ(messages.size(), 1 + (record.order.size() - record.header.size()) + 1);
    EXPECT_EQ(messages.front().topic, "run");
    json started = messages.front().body;
    // The record's monotonic_start, to the microsecond a double keeps of it.
    EXPECT_NEAR(started["monotonic_start"].get<double>(), std::stod(record.header.at("monotonic_start")), 1e-6);
    started.erase("monotonic_start");
    EXPECT_EQ(started, json({{"event", "started"},
                                           {"run", runId},
                                           {"experiment", record.header.at("experiment")},
                                           {"checksum", record.header.at("checksum")},
                                           {"unsaved_changes", true},
                                           {"record", engine.Recorder().Files().front().string()},
                                           {"experiment_time_ms", 60'000},
                                           {"experiment_time", "00:01:00.00"},
                                           {"mode", "online"},
                                           {"transit",
                                            {{"delay_s", {1.5, 0.25, 0, 0, 0, 0, 0, 600}},
                                             {"compensated", false},
                                             {"pre_roll_s", 0}}}}));
    EXPECT_EQ(record.header.at("transit_compensated"), "no");
    EXPECT_EQ(record.header.at("pre_roll_s"), "0.00");
    std::vector<json> valves;
    std::size_t state = 0;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& line = record.order[record.header.size() + i - 1];
        const auto& [topic, body] = messages[i];
        if (line == "state") {
            const RunRecordLine& r = record.states.at(state++);
            ASSERT_EQ(topic, "valve");
            EXPECT_EQ(body["run"], runId);
            EXPECT_EQ(body["tick"], r.tick);
            EXPECT_EQ(body["offset_us"], r.offsetUs);
            EXPECT_EQ(std::stoi(body["state"].get<std::string>(), nullptr, 16), r.state);
            EXPECT_EQ(body["why"], r.detail);
            valves.push_back(body);
        } else if (line == "mark") {
            EXPECT_EQ(topic, "mark");
            EXPECT_EQ(body, json({{"text", "washout"},
                                  {"run", runId},
                                  {"tick", record.marks.at(0).tick},
                                  {"offset_us", record.marks.at(0).offsetUs}}));
        } else {
            ASSERT_EQ(line, "end");
            EXPECT_EQ(body, json({{"event", "ended"},
                                  {"run", runId},
                                  {"how", "stopped"},
                                  {"tick", record.ends.at(0).tick},
                                  {"offset_us", record.ends.at(0).offsetUs}}));
        }
    }
    ASSERT_EQ(valves.size(), 4u);
    // The run starts from its plan (channel 1 open at 0), against the state before it.
    EXPECT_EQ(valves[0]["changed"], json::array({Change(1, true, "NaCl"), Change(3, false, "")}));
    EXPECT_EQ(valves[0]["why"], "run start");
    EXPECT_EQ(valves[1]["changed"], json::array()) << "the event at 0 changes nothing more";
    EXPECT_EQ(valves[2]["changed"], json::array({Change(2, true, "Ringer")}));
    EXPECT_EQ(valves[2]["open"], json::array({1, 2}));
    EXPECT_EQ(valves[3]["changed"], json::array({Change(1, false, "NaCl"), Change(2, false, "Ringer")}));
    EXPECT_EQ(valves[3]["why"], "after stop");
    EXPECT_EQ(bridged, (std::vector<std::pair<int, int>>{{0x04, 0x01}, {0x01, 0x01}, {0x01, 0x03}, {0x03, 0x00}}));

    EXPECT_EQ(messages.back().body,
              json({{"text", "after the run"}, {"run", nullptr}, {"tick", nullptr}, {"offset_us", nullptr}}));
    EXPECT_EQ(record.marks.size(), 1u);
}

// A controller just opened holds valves nobody here knows (switched off and
// on, or left by another program): the first state sent on a connection sets
// every channel, and the stream, the bridge and the record say so; later
// runs on the same connection tell only what changed.
TEST_F(RigPublisherTest, TheFirstStateOnAConnectionSetsEveryChannel) {
    std::mutex mutex;
    std::vector<std::uint8_t> bridgedLines;
    publisher.SetValveListener([&](std::uint8_t previous, std::uint8_t state) {
        std::lock_guard lock(mutex);
        bridgedLines.push_back(previous ^ state);
    });
    Experiment(60'000, {{0, 0, 30'000}});
    Written(2, [this] { run.OnModeOnline(); });
    const auto runOnce = [this] {
        sink.Clear();
        run.OnRun();
        Ticks(2);
        run.OnStop();
        Ticks(1);
        ASSERT_TRUE(FinishRun(5'000));
        engine.Recorder().Flush();
    };
    const auto firstChange = [this] {
        const auto valves = sink.Messages({"valve"});
        return valves.empty() ? json() : valves.front().body["changed"];
    };
    json everyChannel = json::array({Change(1, true, "")});
    for (int channel = 2; channel <= 8; ++channel) everyChannel.push_back(Change(channel, false, ""));

    const struct {
        const char* when;
        bool reopen;  // the controller opened again before the run
        json changed;
        const char* detail;
    } runs[] = {
        {"first run after the connect", false, everyChannel, "run start (valves were unknown)"},
        {"second run, same connection", false, json::array(), "run start"},
        {"after the controller was opened again", true, everyChannel, "run start (valves were unknown)"},
    };
    for (const auto& step : runs) {
        SCOPED_TRACE(step.when);
        if (step.reopen) {
            link.Close();
            link.WaitClosed();
            ASSERT_TRUE(link.HidOpenDevice(true));
        }
        {
            std::lock_guard lock(mutex);
            bridgedLines.clear();
        }
        runOnce();
        EXPECT_EQ(firstChange(), step.changed);
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(bridgedLines.empty());
            EXPECT_EQ(bridgedLines.front(), step.changed.size() == 8 ? 0xFF : 0x00);
        }
        const RunRecordContents record = Record();
        ASSERT_FALSE(record.states.empty());
        EXPECT_EQ(record.states.front().detail, step.detail);
        EXPECT_EQ(sink.Messages({"valve"}).front().body["why"], "run start");
    }
}

// Paused and resumed follow the run's state; a stop given during a pause
// lets the run count its last tick, which is no resume.
TEST_F(RigPublisherTest, PauseResumeAndAStopDuringAPause) {
    Experiment(60'000, {{0, 0, 30'000}});
    StartOnlineRun();
    engine.Recorder().Flush();  // "started" is out
    Ticks(2);
    run.OnPause();
    run.OnRun();
    Ticks(3);
    run.OnPause();
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    const std::string runId = Record().header.at("run_id");
    std::vector<std::pair<std::string, json>> told;
    for (const auto& m : sink.Messages({"run"})) {
        EXPECT_EQ(m.body["run"], runId) << m.body;
        told.emplace_back(m.body["event"].get<std::string>(), m.body.value("tick", json()));
    }
    EXPECT_EQ(told, (std::vector<std::pair<std::string, json>>{
                        {"started", nullptr}, {"paused", 2}, {"resumed", 2}, {"paused", 5}, {"ended", 6}}));
}

// Progress is told at each tenth of the reports only, however often the
// download reports it; a download that fails says how.
TEST_F(RigPublisherTest, DownloadIsToldAtEachTenth) {
    engine.TellDownload({DownloadNews::Stage::Started, 0, kDownloadReports, DownloadResult::Done});
    for (int sent = 1; sent <= kDownloadReports; ++sent) {
        engine.TellDownload({DownloadNews::Stage::Progress, sent, kDownloadReports, DownloadResult::Done});
    }
    engine.TellDownload({DownloadNews::Stage::Progress, kDownloadReports, kDownloadReports, DownloadResult::Done});
    engine.TellDownload({DownloadNews::Stage::Ended, kDownloadReports, kDownloadReports, DownloadResult::Done});
    std::vector<std::string> events;
    std::vector<int> sent;
    for (const auto& m : sink.Messages({"download"})) {
        events.push_back(m.body["event"].get<std::string>());
        sent.push_back(m.body["sent"].get<int>());
        EXPECT_EQ(m.body["total"], kDownloadReports);
    }
    EXPECT_EQ(events.front(), "started");
    EXPECT_EQ(events.back(), "done");
    EXPECT_EQ(sent, (std::vector<int>{0, 49, 98, 147, 196, 244, 293, 342, 391, 440, 488, 488}));
    EXPECT_EQ(sink.Messages({"download"}).back().body["result"], "done");

    // The document's own download, to a controller that is gone.
    sink.Clear();
    Experiment(10'000, {{0, 1'000, 2'000}});
    emulator.Unplug();
    EXPECT_EQ(run.OnDownload(), DownloadResult::Lost);
    const auto lost = sink.Messages({"download"});
    ASSERT_GE(lost.size(), 2u);
    EXPECT_EQ(lost.front().body, json({{"event", "started"}, {"sent", 0}, {"total", 488}, {"result", nullptr}}));
    EXPECT_EQ(lost.back().body["event"], "failed");
    EXPECT_EQ(lost.back().body["result"], "lost");
}

TEST_F(RigPublisherTest, ModeAndConnectionArePublishedWhenTheyChange) {
    const struct {
        RigStatus status;
        std::vector<std::pair<std::string, json>> published;
    } steps[] = {
        {{false, MODE_MANUAL, "", false, 0, false},
         {{"mode", {{"mode", "manual"}}}, {"connection", {{"connected", false}, {"answering", false}}}}},
        {{false, MODE_MANUAL, "", false, 0, false}, {}},
        {{true, MODE_MANUAL, "/lab/a.kdx", false, 60'000, true},
         {{"connection", {{"connected", true}, {"answering", true}}}}},
        {{true, MODE_ONLINE, "/lab/a.kdx", false, 60'000, true}, {{"mode", {{"mode", "online"}}}}},
        {{true, MODE_ONLINE, "/lab/a.kdx", true, 90'000, true}, {}},
        // The controller falls silent, and answers again.
        {{true, MODE_ONLINE, "/lab/a.kdx", true, 90'000, false},
         {{"connection", {{"connected", true}, {"answering", false}}}}},
        {{true, MODE_ONLINE, "/lab/a.kdx", true, 90'000, true},
         {{"connection", {{"connected", true}, {"answering", true}}}}},
        {{false, MODE_TTL, "/lab/a.kdx", true, 90'000, false},
         {{"mode", {{"mode", "ttl"}}}, {"connection", {{"connected", false}, {"answering", false}}}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.status.mode);
        sink.Clear();
        publisher.SetStatus(step.status);
        std::vector<std::pair<std::string, json>> published;
        for (const auto& m : sink.Messages({"mode", "connection"})) published.emplace_back(m.topic, m.body);
        EXPECT_EQ(published, step.published);
        EXPECT_EQ(publisher.Status().modified, step.status.modified);
    }
}

namespace {

class HeartbeatTest : public RunFixture {
protected:
    RecordingSink sink;
};

}  // namespace

// The heartbeat says how the rig stands at each beat (here every 10 ms).
TEST_F(HeartbeatTest, EachBeatSaysHowTheRigStands) {
    CRigPublisher publisher(sink, engine, std::chrono::milliseconds(10));
    publisher.SetStatus({true, MODE_ONLINE, "", false, 0, true});
    ASSERT_TRUE(sink.WaitFor("hb", [](const json& hb) { return hb["connected"] == true; }));
    EXPECT_EQ(sink.Messages({"hb"}).back().body, json({{"connected", true},
                                                       {"answering", true},
                                                       {"mode", "online"},
                                                       {"bridge", "off"},
                                                       {"run_state", "idle"},
                                                       {"tick", 0},
                                                       {"run", nullptr}}));

    ASSERT_TRUE(engine.BeginRun({}, 1'000));
    for (int i = 0; i < 3; ++i) engine.TickTimerProc();
    EXPECT_TRUE(sink.WaitFor("hb", [](const json& hb) { return hb["run_state"] == "running" && hb["tick"] == 3; }));
    engine.ClearRun();
}

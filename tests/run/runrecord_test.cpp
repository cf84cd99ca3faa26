// The run record and the valves' state after a stop, judged against what
// the emulated controller received.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <algorithm>
#include <functional>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

#include "model/experimentfile.h"
#include "model/timetable.h"
#include "run/runrecorder.h"
#include "diskfullatend.h"
#include "runfixture.h"
#include "runrecordreader.h"

namespace {

namespace fs = std::filesystem;

class RunRecordTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        run.SetReady(true);
        engine.Recorder().SetPlaces(temp / "runs");
        // The experiment's file: its checksum is the record's.
        std::ofstream(temp / "cells.kdx") << "abc";
        doc.SetPath((temp / "cells.kdx").string());
    }

    // Until the run's end (the run-end report and what follows it) is done.
    bool WaitForTheEnd() { return engine.WaitIdle(std::chrono::seconds(10)); }

    RunRecordContents Record() {
        engine.Recorder().Flush();
        const auto files = engine.Recorder().Files();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? RunRecordContents{} : ReadRunRecord(files.front());
    }

    // The valve states the controller received, with their times.
    std::vector<EmulatorLogEntry> StatesReceived() {
        log.Flush();
        std::vector<EmulatorLogEntry> states;
        for (const auto& e : OutputReports(ReadEmulatorLog(temp / "emu.log"))) {
            if (e.data.rfind("0080cc", 0) == 0) states.push_back(e);
        }
        return states;
    }
};

std::int64_t MonotonicNs(const std::string& seconds) {
    const std::size_t dot = seconds.find('.');
    return std::stoll(seconds.substr(0, dot)) * 1'000'000'000 + std::stoll(seconds.substr(dot + 1));
}

}  // namespace

// Every state the controller received is in the record, in order, at the
// time it was sent; the record ends with how the run ended. The valves are
// set to close after a stop (closing the experiment stops its run too), which
// a natural end and a lost controller never do.
TEST_F(RunRecordTest, RecordFollowsWhatTheControllerReceived) {
    enum class Ending { Natural, Stop, Unplug, Close };
    const struct {
        Ending ending;
        const char* endText;
        bool afterStop;
    } cases[] = {
        {Ending::Natural, "reached its end", false},
        {Ending::Stop, "stopped", true},
        {Ending::Close, "closed", true},
        {Ending::Unplug, "controller lost", false},
    };
    engine.SetStopState(StopState::CloseAll());
    Experiment(2'000, {{0, 0, 300}, {1, 100, 500}, {2, 300, 1'900}});
    Written(2, [this] { run.OnModeOnline(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endText);
        if (!link.IsOpen()) {
            emulator.Plug();
            ASSERT_TRUE(link.HidOpenDevice(true));
        }
        const std::size_t before = StatesReceived().size();
        const int writes = watched.Writes();
        engine.StartClock();
        run.OnRun();
        ASSERT_TRUE(!run.IsIdle());
        if (c.ending != Ending::Natural) {
            ASSERT_TRUE(watched.WaitForWrites(writes + 6));  // the state before the run, the events at 0 and 100 ms
            if (c.ending == Ending::Stop) run.OnStop();
            if (c.ending == Ending::Unplug) emulator.Unplug();
            if (c.ending == Ending::Close) run.AbortRun();
        }
        ASSERT_TRUE(FinishRun(5'000));
        ASSERT_TRUE(WaitForTheEnd());
        engine.StopClock();

        const RunRecordContents record = Record();
        const std::int64_t startNs = MonotonicNs(record.header.at("monotonic_start"));
        const auto received = StatesReceived();
        ASSERT_EQ(record.states.size(), received.size() - before);
        for (std::size_t i = 0; i < record.states.size(); ++i) {
            const RunRecordLine& line = record.states[i];
            const EmulatorLogEntry& got = received[before + i];
            EXPECT_EQ(line.state, std::stoi(got.data.substr(6), nullptr, 16)) << i;
            for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(line.channels[std::size_t(ch)], (line.state >> ch) & 1);
            EXPECT_NEAR(double(line.offsetUs), double(got.tNs - startNs) / 1'000, 2'000) << i;
        }
        ASSERT_EQ(record.ends.size(), 1u);
        EXPECT_EQ(record.ends[0].detail, c.endText);
        EXPECT_EQ(record.order.back(), c.afterStop ? "state" : "end");
        if (c.afterStop) {
            EXPECT_EQ(record.states.back().detail, "after stop");
            EXPECT_EQ(record.states.back().state, 0);
        }
    }
}

TEST_F(RunRecordTest, HeaderNamesTheExperimentAndWhenTheRunBegan) {
    Experiment(100, {{0, 0, 60}});
    Written(2, [this] { run.OnModeOnline(); });
    engine.StartClock();
    run.OnRun();
    ASSERT_TRUE(FinishRun(5'000));
    ASSERT_TRUE(WaitForTheEnd());
    engine.StopClock();
    const RunRecordContents record = Record();
    EXPECT_EQ(record.order.front(), "run_id");
    EXPECT_TRUE(std::regex_match(record.header.at("run_id"), std::regex(R"(\d{8}T\d{6}Z-[0-9a-f]{8})")))
        << record.header.at("run_id");
    EXPECT_EQ(record.header.at("experiment"), fs::absolute(temp / "cells.kdx").string());
    EXPECT_EQ(record.header.at("checksum"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(record.header.at("unsaved_changes"), "yes") << "the file holds no experiment";
    EXPECT_TRUE(std::regex_match(record.header.at("wall_start"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d)")))
        << record.header.at("wall_start");
    const fs::path file = engine.Recorder().Files().front();
    EXPECT_EQ(file.parent_path(), temp / "runs");
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_cells\.csv)")))
        << file;
    ASSERT_FALSE(record.states.empty());
    EXPECT_EQ(record.states.front().detail, "run start (valves were unknown)") << "the first run on the connection";
}

// A mark is recorded only while a run's record is open, at the tick
// counted, with its text kept whole through the CSV (a text a spreadsheet
// would take for a formula begins with ' there); each run has its own id.
TEST_F(RunRecordTest, MarksAreRecordedOnlyDuringARun) {
    Experiment(60'000, {{0, 0, 30'000}});
    EXPECT_FALSE(engine.Mark("before"));
    StartOnlineRun();
    Ticks(5);
    EXPECT_TRUE(engine.Mark("washout, \"10 uM\""));
    Ticks(2);
    EXPECT_TRUE(engine.Mark("second"));
    const std::pair<const char*, const char*> formulaLike[] = {
        {"=1+1", "'=1+1"}, {"+x", "'+x"}, {"-5 mV", "'-5 mV"}, {"@SUM(A1)", "'@SUM(A1)"}, {"'q", "''q"}, {"a=b", "a=b"}};
    for (const auto& [text, cell] : formulaLike) EXPECT_TRUE(engine.Mark(text));
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    EXPECT_FALSE(engine.Mark("after"));
    const RunRecordContents first = Record();
    ASSERT_EQ(first.marks.size(), 2u + std::size(formulaLike));
    for (std::size_t i = 0; i < std::size(formulaLike); ++i) EXPECT_EQ(first.marks[2 + i].detail, formulaLike[i].second);
    EXPECT_EQ(first.marks[0].tick, 5);
    EXPECT_EQ(first.marks[0].detail, "washout, \"10 uM\"");
    EXPECT_EQ(first.marks[1].tick, 7);
    EXPECT_EQ(first.marks[1].detail, "second");
    EXPECT_LE(first.marks[0].offsetUs, first.marks[1].offsetUs);
    EXPECT_LE(first.marks[1].offsetUs, first.ends.at(0).offsetUs);

    run.OnRun();
    Ticks(1);
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    const RunRecordContents second = Record();
    EXPECT_TRUE(second.marks.empty());
    EXPECT_NE(second.header.at("run_id"), first.header.at("run_id"));
}

// The news listener hears every line of the record, in its order and with
// its numbers, before the line is in the file.
TEST_F(RunRecordTest, NewsTellEachLineBeforeItIsWritten) {
    struct Heard {
        RecordNews news;
        std::string runId;
        std::size_t linesInFile = 0;
    };
    std::vector<Heard> heard;  // under the recorder's news lock, read after Flush
    fs::path file;
    engine.Recorder().SetNewsListener([&](const RecordNews& news) {
        Heard h{news, news.header ? news.header->runId : "", 0};
        h.news.header = nullptr;
        if (news.kind == RecordNews::Kind::Begun) {
            file = news.files.at(0);
        } else {
            const std::string text = ReadFileText(file);
            h.linesInFile = std::size_t(std::count(text.begin(), text.end(), '\n'));
        }
        heard.push_back(std::move(h));
    });
    engine.SetStopState(StopState::CloseAll());
    Experiment(60'000, {{0, 0, 30'000}, {1, 60, 30'000}});
    const int before = StartOnlineRun();
    Ticks(5);
    ASSERT_TRUE(watched.WaitForWrites(before + 6)) << "the events at 0 and 60 ms went out";
    engine.Mark("washout");
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    const RunRecordContents record = Record();
    engine.Recorder().SetNewsListener({});

    ASSERT_EQ(heard.size(), record.order.size() - record.header.size() + 1);
    EXPECT_EQ(heard[0].news.kind, RecordNews::Kind::Begun);
    EXPECT_EQ(heard[0].runId, record.header.at("run_id"));
    EXPECT_EQ(heard[0].news.checksum, record.header.at("checksum"));
    EXPECT_TRUE(heard[0].news.unsaved);
    EXPECT_EQ(heard[0].news.files, engine.Recorder().Files());
    const std::size_t headerLines = 1 + record.header.size();
    std::size_t state = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& line = record.order[record.header.size() + i - 1];
        const RecordNews& news = heard[i].news;
        // The lines before it may still be being written: the news never waits for the disk.
        EXPECT_LE(heard[i].linesInFile, headerLines + i - 1) << "told before its line was written";
        if (line == "state") {
            const RunRecordLine& r = record.states.at(state++);
            ASSERT_EQ(news.kind, RecordNews::Kind::State);
            EXPECT_EQ(news.state, r.state);
            // The run is the first on its connection: its first state set every channel.
            EXPECT_EQ(StateReasonText(news.why) + std::string(state == 1 ? kValvesUnknownBefore : ""), r.detail);
            EXPECT_EQ(news.tick, r.tick);
            EXPECT_EQ(news.offsetUs, r.offsetUs);
        } else if (line == "mark") {
            ASSERT_EQ(news.kind, RecordNews::Kind::Mark);
            EXPECT_EQ(news.text, "washout");
            EXPECT_EQ(news.tick, record.marks.at(0).tick);
            EXPECT_EQ(news.offsetUs, record.marks.at(0).offsetUs);
        } else {
            ASSERT_EQ(line, "end");
            ASSERT_EQ(news.kind, RecordNews::Kind::Ended);
            EXPECT_EQ(RunEndText(news.how), record.ends.at(0).detail);
            EXPECT_EQ(news.tick, record.ends.at(0).tick);
            EXPECT_EQ(news.offsetUs, record.ends.at(0).offsetUs);
        }
    }
    EXPECT_EQ(state, 4u) << "run start, the events at 0 and 60 ms, after stop";
}

// A run recorded in no file is still followed for the listener, with the
// experiment's file judged as for a record.
TEST_F(RunRecordTest, ARunWithoutPlacesIsToldButWritesNoFile) {
    engine.Recorder().SetPlaces({});
    std::vector<RecordNews::Kind> kinds;
    std::string checksum;
    engine.Recorder().SetNewsListener([&](const RecordNews& news) {
        kinds.push_back(news.kind);
        if (news.kind == RecordNews::Kind::Begun) {
            checksum = news.checksum;
            EXPECT_TRUE(news.files.empty());
        }
    });
    Experiment(60'000, {{0, 0, 30'000}});
    StartOnlineRun();
    EXPECT_TRUE(engine.Mark("noted"));
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    engine.Recorder().Flush();
    engine.Recorder().SetNewsListener({});
    using K = RecordNews::Kind;
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), K::Begun);
    EXPECT_EQ(kinds.back(), K::Ended);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), K::State), 2) << "run start, the event at 0";
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), K::Mark), 1);
    EXPECT_EQ(checksum, "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(engine.Recorder().Files().empty());
    EXPECT_FALSE(fs::exists(temp / "runs"));
    EXPECT_EQ(engine.Recorder().WriteError(), "");
}

// unsaved_changes compares what ran with the experiment's own file, read
// and decoded, whatever the modified flag says.
TEST_F(RunRecordTest, UnsavedChangesSaysWhetherTheFileHoldsWhatRan) {
    const fs::path file = temp / "cells.kdx";
    const struct {
        const char* what;
        std::function<void()> change;
        const char* unsaved;
    } cases[] = {
        {"opened and unchanged", [] {}, "no"},
        {"its intervals in another order",
         [this] {
             std::vector<CInterval> reversed;
             for (const auto& unit : doc.Intervals()) reversed.insert(reversed.begin(), *unit);
             doc.RemoveAllIntervals();
             for (const CInterval& unit : reversed) doc.AddInterval(unit);
         },
         "no"},
        {"changed, then saved as a copy",
         [this] {
             doc.AddInterval(*MakeUnit(3, 50, 80));
             doc.SetModifiedFlag();
             ui.saveAnswers = {(temp / "copy.kdx").string()};
             doc.OnFileSaveAs();
         },
         "yes"},
        {"a new experiment time", [this] { ChangeExperimentTime(doc, 200); }, "yes"},
        {"a drug renamed", [this] { doc.Intervals().front()->SetDrug("KCl"); }, "yes"},
        {"never saved", [this] { doc.SetPath(""); }, "yes"},
    };
    run.OnModeOnline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Experiment(100, {{0, 0, 60}, {1, 20, 80}});
        doc.Intervals().front()->SetDrug("NaCl");
        CExperimentFile disk;
        ASSERT_TRUE(disk.Write(file.string(), doc).ok);
        doc.SetPath(file.string());
        doc.SetModifiedFlag(false);
        c.change();

        engine.StartClock();
        run.OnRun();
        ASSERT_TRUE(FinishRun(5'000));
        engine.StopClock();
        const RunRecordContents record = Record();
        EXPECT_EQ(record.header.at("unsaved_changes"), c.unsaved);
        EXPECT_EQ(record.header.at("checksum").empty(), doc.Path().empty());
    }
}

// The record is judged once its last lines are written, synced and closed:
// a disk that fills at the end line is told once, after the run's end.
TEST_F(RunRecordTest, ADiskThatFillsAtTheEndLineIsToldOnce) {
    std::mutex mutex;
    std::vector<RecordProblem> told;
    engine.Recorder().SetProblemListener([&](const RecordProblem& problem) {
        std::lock_guard lock(mutex);
        told.push_back(problem);
    });
    engine.Recorder().SetWriteCall(FullFromTheEndLine);
    engine.SetStopState(StopState::CloseAll());
    Experiment(60'000, {{0, 0, 30'000}});
    StartOnlineRun();
    Ticks(5);
    engine.Recorder().Flush();
    EXPECT_TRUE(told.empty()) << told.front().why;
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    engine.Recorder().Flush();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, RecordProblem::Kind::Incomplete);
    const fs::path file = engine.Recorder().Files().front();
    EXPECT_EQ(told[0].why, file.string() + ": No space left on device");
    EXPECT_EQ(engine.Recorder().WriteError(), told[0].why);
    const RunRecordContents record = Record();
    EXPECT_TRUE(record.ends.empty());
    EXPECT_EQ(record.states.size(), 2u) << "nothing written after the failed line";
}

// The experiment's file is read for the record's header on the recorder's
// thread: a file that does not answer (here a pipe with no writer, as a
// stalled network mount would be) holds up neither Run nor the run.
TEST_F(RunRecordTest, AStalledExperimentFileHoldsUpNeitherRunNorTheRun) {
    const fs::path stalled = temp / "stalled.kdx";
    ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
    doc.SetPath(stalled.string());
    Experiment(60'000, {{0, 0, 30'000}, {1, 100, 30'000}});
    Written(2, [this] { run.OnModeOnline(); });
    const int before = watched.Writes();
    run.OnRun();
    Ticks(5);
    EXPECT_TRUE(watched.WaitForWrites(before + 6)) << "the events at 0 and 100 ms went out";
    // Opened for reading and writing, the pipe lets its reader's open return.
    const int pipe = ::open(stalled.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    const RunRecordContents record = Record();
    ::close(pipe);
    EXPECT_EQ(record.header.at("checksum"), "") << "not a file";
    EXPECT_EQ(record.header.at("unsaved_changes"), "yes");
    EXPECT_EQ(record.states.size(), 3u) << ReadFileText(engine.Recorder().Files().front());
    EXPECT_EQ(record.ends.size(), 1u);
}

// What follows the run-end report of a stopped run, for each choice.
TEST_F(RunRecordTest, StoppedRunLeavesTheValvesAsChosen) {
    const struct {
        StopState after;
        std::vector<std::string> reportsAfterTheEnd;
        std::uint8_t valves;
    } cases[] = {
        {StopState::Leave(), {}, 0x01},
        {StopState::CloseAll(), {"00f00000", "0080cc00"}, 0x00},
        {StopState::OpenChannel(3), {"00f00000", "0080cc04"}, 0x04},
    };
    Experiment(60'000, {{0, 0, 30'000}});
    Written(2, [this] { run.OnModeOnline(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatStopState(c.after));
        engine.SetStopState(c.after);
        engine.SetOutputState(0);
        const int before = watched.Writes();
        run.OnRun();
        SentWhen(before + 4);  // the state before the run, then the event at 0
        Ticks(5);
        run.OnStop();
        Ticks(1);
        ASSERT_TRUE(FinishRun(5'000));
        std::vector<std::string> tail = {"00840000"};
        tail.insert(tail.end(), c.reportsAfterTheEnd.begin(), c.reportsAfterTheEnd.end());
        const auto sent = Sent();
        ASSERT_GE(sent.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(sent.end() - long(tail.size()), sent.end()), tail);
        EXPECT_EQ(engine.StateSent(), c.valves);
        const RunRecordContents record = Record();
        EXPECT_EQ(record.order.back(), c.reportsAfterTheEnd.empty() ? "end" : "state");
        EXPECT_EQ(record.states.back().state, c.valves);
    }
}

// A run begins from its plan's state at its start, whatever the last stop
// left open: what the controller received first, and the record's run start.
TEST_F(RunRecordTest, RunAfterAStopStartsFromThePlan) {
    using Intervals = std::vector<std::tuple<int, int, int>>;
    const struct {
        const char* name;
        StopState after;
        Intervals plan;
        std::array<int, 8> delayMs;  // all zero: no compensation
        std::uint8_t start;
    } cases[] = {
        {"left open, nothing at 0", StopState::Leave(), {{0, 8'850, 20'000}}, {}, 0x00},
        {"wash line open, nothing at 0", StopState::OpenChannel(8), {{0, 8'850, 20'000}}, {}, 0x00},
        {"left open, one channel at 0", StopState::Leave(), {{1, 0, 1'000}, {0, 8'850, 20'000}}, {}, 0x02},
        // Compensated: channel 1's valve opens at the pre-roll's start, channel
        // 3's (no delay) only once the pre-roll is over.
        {"compensated", StopState::Leave(), {{0, 0, 5'000}, {2, 0, 5'000}}, {1'000, 0, 0, 0, 0, 0, 0, 0}, 0x01},
    };
    Written(2, [this] { run.OnModeOnline(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run stopped with channels 1 and 3 open.
        doc.SetTransit({});
        engine.SetStopState(c.after);
        Experiment(60'000, {{0, 0, 30'000}, {2, 0, 30'000}});
        int before = watched.Writes();
        run.OnRun();
        SentWhen(before + 4);
        Ticks(5);
        run.OnStop();
        Ticks(1);
        ASSERT_TRUE(FinishRun(5'000));
        ASSERT_NE(engine.StateSent(), 0) << "the stop left valves open";

        Experiment(60'000, c.plan);
        TransitSettings transit = doc.Transit();
        transit.rig.delayMs = c.delayMs;
        transit.compensate = transit.rig.HasDelays();
        doc.SetTransit(transit);
        before = watched.Writes();
        run.OnRun();
        const auto sent = SentWhen(before + 2);
        char expected[9];
        std::snprintf(expected, sizeof expected, "0080cc%02x", c.start);
        EXPECT_EQ(sent.at(std::size_t(before) + 1), expected) << "the run-start report, after its prefix";
        run.OnStop();
        Ticks(1);
        ASSERT_TRUE(FinishRun(5'000));
        engine.Recorder().Flush();
        const RunRecordContents record = ReadRunRecord(engine.Recorder().Files().back());
        ASSERT_FALSE(record.states.empty());
        EXPECT_EQ(record.states.front().detail, "run start");
        EXPECT_EQ(record.states.front().state, c.start);
    }
}

TEST(StopStateTest, TextsAndValves) {
    const struct {
        const char* text;
        std::optional<StopState> state;
        std::optional<std::uint8_t> valves;
    } cases[] = {
        {"leave", StopState::Leave(), std::nullopt},
        {"close-all", StopState::CloseAll(), 0x00},
        {"channel:1", StopState::OpenChannel(1), 0x01},
        {"channel:8", StopState::OpenChannel(8), 0x80},
        {"channel:0", std::nullopt, std::nullopt},
        {"channel:9", std::nullopt, std::nullopt},
        {"channel:", std::nullopt, std::nullopt},
        {"channel:2x", std::nullopt, std::nullopt},
        {"close all", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<StopState> parsed = ParseStopState(c.text);
        EXPECT_EQ(parsed, c.state);
        if (!parsed) continue;
        EXPECT_EQ(parsed->Valves(), c.valves);
        EXPECT_EQ(FormatStopState(*parsed), c.text);
    }
}

namespace {

RunRecordHeader HeaderFor(std::string path, std::string name) {
    RunRecordHeader header;
    header.experimentPath = std::move(path);
    header.experimentName = std::move(name);
    header.wallStart = std::chrono::system_clock::now();
    header.monotonicStart = std::chrono::steady_clock::now();
    return header;
}

}  // namespace

// An experiment's name cannot put a record outside its folder or over
// another record, and any path survives the CSV.
TEST(RunRecorderTest, FilesAreNamedSafelyAndNeverReplaced) {
    TempDir temp;
    CRunRecorder recorder;
    recorder.SetPlaces(temp / "runs");
    const RunRecordHeader header = HeaderFor("/lab/a,\"b\"\nc.kdx", "../we ird,\"name\".kdx");
    recorder.Begin(header);
    recorder.Flush();
    const auto first = recorder.Files();
    recorder.Begin(header);  // the same second
    recorder.Flush();
    const auto second = recorder.Files();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].parent_path(), temp / "runs");
    EXPECT_EQ(second[0].parent_path(), temp / "runs");
    EXPECT_TRUE(std::regex_match(first[0].filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d__\._we_ird__name_\.csv)")))
        << first[0];
    EXPECT_EQ(second[0].filename().string(),
              first[0].filename().string().insert(first[0].filename().string().size() - 4, "-2"));
    EXPECT_EQ(ReadRunRecord(first[0]).header.at("experiment"), "/lab/a,\"b\"\nc.kdx");
}

TEST(RunRecorderTest, PlacesThatCannotBeWrittenAreTold) {
    TempDir temp;
    std::ofstream(temp / "file") << "not a folder";
    CRunRecorder recorder;
    std::vector<RecordProblem> told;  // on the recorder's thread, read after Flush
    recorder.SetProblemListener([&told](const RecordProblem& problem) { told.push_back(problem); });
    recorder.SetPlaces(temp / "file" / "runs", temp / "copy.csv");
    recorder.Begin(HeaderFor("", "untitled"));
    recorder.OutputState(0, std::chrono::steady_clock::now(), 0x05, StateReason::RunStart);
    recorder.Finish();
    recorder.Flush();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, RecordProblem::Kind::CannotWrite);
    EXPECT_NE(told[0].why.find((temp / "file" / "runs").string()), std::string::npos) << told[0].why;
    // The record goes on where it can, and is complete there.
    EXPECT_EQ(recorder.Files(), std::vector<fs::path>{temp / "copy.csv"});
    EXPECT_EQ(ReadRunRecord(temp / "copy.csv").states.at(0).state, 0x05);
    EXPECT_EQ(recorder.WriteError(), "");

    told.clear();
    recorder.SetPlaces({}, temp / "missing" / "copy.csv");
    recorder.Begin(HeaderFor("", "untitled"));
    recorder.Finish();
    recorder.Flush();
    ASSERT_EQ(told.size(), 1u) << "told once: there is no record to be incomplete";
    EXPECT_NE(told[0].why.find("missing"), std::string::npos);
    EXPECT_TRUE(recorder.Files().empty());
}

// A state's news is told by the thread that hands it over, before that call
// returns, when no news before it is still waiting; otherwise it waits its
// turn on the recorder's thread: behind a header whose experiment file does
// not answer (a pipe with no writer), and after the end it follows.
TEST(RunRecorderTest, AStateIsToldAtOnceUnlessNewsBeforeItWaits) {
    TempDir temp;
    const fs::path stalled = temp / "stalled.kdx";
    ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
    struct Heard {
        RecordNews::Kind kind;
        std::uint8_t state;
        std::thread::id thread;
    };
    std::vector<Heard> heard;  // under the recorder's news lock; read when it is idle
    CRunRecorder recorder;
    recorder.SetPlaces({}, temp / "record.csv");
    recorder.SetNewsListener([&heard](const RecordNews& news) {
        heard.push_back({news.kind, news.state, std::this_thread::get_id()});
    });
    const RunRecordHeader header = HeaderFor(stalled.string(), "stalled");
    const auto at = [&header](int ms) { return header.monotonicStart + std::chrono::milliseconds(ms); };
    recorder.Begin(header);
    recorder.OutputState(0, at(1), 0x01, StateReason::RunStart);
    recorder.OutputState(1, at(20), 0x03, StateReason::Event);
    // Opened for writing once the recorder opens it to read; closed, it ends that read.
    const int pipe = ::open(stalled.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    ::close(pipe);
    recorder.Flush();
    ASSERT_EQ(heard.size(), 3u);

    const std::thread::id caller = std::this_thread::get_id();
    recorder.OutputState(2, at(40), 0x07, StateReason::Event);
    ASSERT_EQ(heard.size(), 4u) << "told before OutputState returned";
    EXPECT_EQ(heard[3].thread, caller);
    recorder.End(RunEnd::Stopped, 3, at(60));
    recorder.OutputState(3, at(61), 0x00, StateReason::AfterStop);
    recorder.Finish();
    recorder.Flush();
    recorder.SetNewsListener({});

    ASSERT_EQ(heard.size(), 6u);
    const std::vector<std::pair<RecordNews::Kind, std::uint8_t>> expected = {
        {RecordNews::Kind::Begun, 0},    {RecordNews::Kind::State, 0x01}, {RecordNews::Kind::State, 0x03},
        {RecordNews::Kind::State, 0x07}, {RecordNews::Kind::Ended, 0},    {RecordNews::Kind::State, 0x00}};
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].kind, expected[i].first);
        if (heard[i].kind == RecordNews::Kind::State) {
            EXPECT_EQ(heard[i].state, expected[i].second);
        }
        if (i != 3) {
            EXPECT_NE(heard[i].thread, caller);
        }
    }
    const RunRecordContents record = ReadRunRecord(temp / "record.csv");
    ASSERT_EQ(record.states.size(), 4u);
    EXPECT_EQ(record.states[2].offsetUs, 40'000);
    EXPECT_EQ(record.order.back(), "state") << "the state after the stop follows the end";
}

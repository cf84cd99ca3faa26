#include <csignal>

#include "childprocess.h"
#include "compiledfromintervals.h"
#include "device/reports.h"
#include "device/socketbackend.h"
#include "fakeserializer.h"
#include "hintlog.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "run/ticktimer.h"
#include "runfixture.h"
#include "scripteduiservices.h"

namespace {

class RunCommandsTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        run.SetReady(true);
        doc.AddView(&views);
    }

    HintLog views;
};

}  // namespace

TEST_F(RunCommandsTest, NewExperimentSelectsManualMode) {
    EXPECT_EQ(run.Mode(), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);  // the New in SetUp
    EXPECT_EQ(sent[0], "00870000");
    EXPECT_EQ(sent[1], "00870000");
}

// Each refusal says why, and leaves the controller idle.
TEST_F(RunCommandsTest, RunThatCannotStartLeavesTheControllerIdle) {
    Experiment(10'000, {{0, 1'000, 2'000}});
    EXPECT_EQ(run.OnRun(), RunAnswer::NotOnline);  // Manual mode
    EXPECT_EQ(run.OnRunCommand(), RunAnswer::NotOnline);
    EXPECT_FALSE(!run.IsIdle());
    EXPECT_FALSE(!engine.IsIdle());

    Written(2, [this] { run.OnModeOnline(); });
    Experiment(0, {{0, 1'000, 2'000}});
    EXPECT_EQ(run.OnRun(), RunAnswer::NothingToRun);  // no experiment time
    Experiment(10'000, {});
    EXPECT_EQ(run.OnRun(), RunAnswer::NothingToRun);  // no interval
    EXPECT_FALSE(!run.IsIdle());
    EXPECT_FALSE(!engine.IsIdle());  // mended: busy only once a run starts
    EXPECT_TRUE(!run.HasWorker());

    // The window's Run waits for the first polls; the controller's run
    // button (OnRun) does not.
    Experiment(10'000, {{0, 1'000, 2'000}});
    run.SetReady(false);
    EXPECT_EQ(run.OnRunCommand(), RunAnswer::NotReady);
    EXPECT_TRUE(run.IsIdle());
    EXPECT_TRUE(run.OnUpdateRun().enabled) << "offered, so that it can say why it waits";
    run.SetReady(true);
    EXPECT_EQ(run.OnRunCommand(), RunAnswer::Started);
    EXPECT_EQ(run.OnRunCommand(), RunAnswer::Busy) << "a run is under way";
}

TEST_F(RunCommandsTest, ModeCommandsAndModeSetupWaitForTheRun) {
    Experiment(60'000, {{0, 1'000, 2'000}});
    Written(2, [this] { run.OnModeOnline(); });
    Written(2, [this] { run.OnRun(); });  // the state before the run
    ASSERT_TRUE(!run.IsIdle());
    const std::size_t before = Sent().size();

    run.OnModeOffline();
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    EXPECT_EQ(Sent().size(), before);

    EXPECT_FALSE(run.OnUpdateModeSetup().enabled);
    run.OnModeSetup();  // shows nothing
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    EXPECT_TRUE(doc.DefaultTime());
    EXPECT_EQ(Sent().size(), before);
}

TEST_F(RunCommandsTest, ModeSetupKeepingTheModeSendsNothing) {
    ui.modeSetupAnswers = {ModeSetupChoice{MODE_MANUAL, false}, std::nullopt, ModeSetupChoice{-1, true}};
    const std::size_t before = Sent().size();
    run.OnModeSetup();
    EXPECT_FALSE(doc.DefaultTime());
    EXPECT_EQ(views.hints, std::vector<long>{Hint::kRefillTimetable});
    run.OnModeSetup();  // cancelled: nothing at all
    EXPECT_EQ(views.hints.size(), 1u);
    run.OnModeSetup();  // no button chosen
    EXPECT_TRUE(doc.DefaultTime());
    EXPECT_EQ(run.Mode(), MODE_MANUAL);
    EXPECT_EQ(Sent().size(), before);
    EXPECT_EQ(ui.modeSetupDialogs.front(), (std::pair<int, bool>{MODE_MANUAL, true}));
}

TEST_F(RunCommandsTest, EnablingRules) {
    struct Case {
        bool connected, ready, running, paused;
        int mode;
        bool run, pause, stop, download, offline;
    };
    const Case cases[] = {
        {true, true, false, false, 1, true, false, false, true, false},
        {true, false, false, false, 1, true, false, false, false, false},
        {true, true, true, false, 1, false, true, true, false, false},
        {true, true, true, true, 1, true, false, true, false, false},
        {false, true, true, true, 1, false, false, true, false, false},
        {false, true, false, false, 2, false, false, false, false, false},
        {true, false, false, false, 2, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        connected = c.connected;
        run.SetReady(c.ready);
        engine.ClearRun();
        if (c.running) engine.BeginRun({}, 1'000);
        if (c.paused) engine.PauseRun();
        run.AssumeMode(c.mode);
        EXPECT_EQ(run.OnUpdateRun().enabled, c.run);
        EXPECT_EQ(run.OnUpdatePause().enabled, c.pause);
        EXPECT_EQ(run.OnUpdateStop().enabled, c.stop);
        EXPECT_EQ(run.OnUpdateDownload().enabled, c.download);
        EXPECT_EQ(run.OnUpdateOfflineRun().enabled, c.offline);
        EXPECT_EQ(run.OnUpdateModeSetup().enabled, !c.running);
        for (int m = 0; m <= 4; ++m) {
            const CommandState mode = run.OnUpdateMode(m);
            EXPECT_EQ(mode.enabled, c.connected && !c.running);
            if (c.connected) {
                EXPECT_EQ(mode.checked, std::optional<bool>(m == c.mode));
            } else {
                EXPECT_FALSE(mode.checked.has_value());  // the mark is left as it was
            }
        }
    }
    engine.ClearRun();
}

// A whole on-line run on the real clock: the emulator's log holds the
// run-start state, then each event's prefix and state, then the run end.
TEST_F(RunCommandsTest, OnlineRunSendsTheCompiledTable) {
    Experiment(1'000, {{0, 0, 300}, {1, 100, 500}, {2, 300, 1'000}});
    Written(2, [this] { run.OnModeOnline(); });
    const std::size_t before = Sent().size();
    engine.StartClock();
    run.OnRun();
    ASSERT_TRUE(!run.IsIdle());
    EXPECT_TRUE(!engine.IsIdle());
    ASSERT_TRUE(FinishRun(5'000));
    engine.StopClock();
    std::vector<std::string> expected = {"00f00000", "0080cc01"};  // the plan's state at its start
    for (const auto& event : doc.Events()) {
        char state[9];
        std::snprintf(state, sizeof state, "0080cc%02x", event->m_byState);
        expected.push_back("00f00000");
        expected.push_back(state);
    }
    expected.push_back("00840000");
    const auto sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + long(before), sent.end()), expected);
    EXPECT_EQ(doc.Events().GetSize(), 5);  // 0, 100, 300 (merged), 500, 1000
    EXPECT_FALSE(!engine.IsIdle());
    EXPECT_EQ(engine.TickCount(), 0);
    EXPECT_FALSE(run.HasWorker()) << "the view shows no progress fill";
}

TEST_F(RunCommandsTest, PauseHoldsTheClockAndStopEndsThePausedRun) {
    Experiment(60'000, {{0, 0, 30'000}});
    const int before = StartOnlineRun();
    Ticks(5);
    run.OnPause();
    Ticks(10);
    EXPECT_EQ(engine.TickCount(), 5);
    EXPECT_EQ(watched.Writes(), before + 4);

    run.OnRun();  // resumes from the same tick
    Ticks(3);
    EXPECT_EQ(engine.TickCount(), 8);
    run.OnPause();
    run.OnStop();
    Ticks(1);  // a paused run ends at the next firing after Stop
    EXPECT_TRUE(engine.ReadEnding().stopped);
    ASSERT_TRUE(FinishRun(5'000));
    EXPECT_EQ(Sent().back(), "00840000");
    EXPECT_EQ(watched.Writes(), before + 5);  // the event at 30 s never went out
}

TEST_F(RunCommandsTest, UnpluggedControllerEndsTheRun) {
    Experiment(3'000, {{0, 0, 300}, {0, 500, 2'900}});
    StartOnlineRun();
    Ticks(10);
    emulator.Unplug();
    Ticks(5);  // the event at 300 ms fails to go out: the worker asks for a stop
    ASSERT_TRUE(StopAsked());
    Ticks(1);  // and the run ends at the next firing, the worker with it
    ASSERT_TRUE(FinishRun(2'000));
    EXPECT_FALSE(!run.IsIdle());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(engine.ReadEnding().stopped);
}

// While the last run's end is still going out to the controller (the
// run-end report 100 ms after its last tick, then the valves' state after a
// stop), nothing that talks to the controller is offered or done: those
// reports would land in the middle of it.
TEST_F(RunCommandsTest, NothingStartsWhileTheLastRunsEndGoesOut) {
    Experiment(1'000, {{0, 0, 500}});
    connected = true;
    Written(2, [this] { run.OnModeOnline(); });
    engine.BeginRun({}, 1);
    engine.TickTimerProc();  // the end of a run whose workers have not ended yet
    ASSERT_EQ(engine.State(), RunState::Finishing);
    for (const auto& [name, state] : {std::pair{"Run", run.OnUpdateRun()}, {"Pause", run.OnUpdatePause()},
                                      {"Stop", run.OnUpdateStop()}, {"Download", run.OnUpdateDownload()},
                                      {"Mode Setup", run.OnUpdateModeSetup()}, {"Off-line", run.OnUpdateMode(2)}}) {
        EXPECT_FALSE(state.enabled) << name;
    }
    const int before = watched.Writes();
    run.OnRun();
    run.OnModeOffline();
    run.OnOfflineRun();
    EXPECT_EQ(run.OnDownload(), DownloadResult::Refused);
    EXPECT_EQ(engine.State(), RunState::Finishing);
    EXPECT_EQ(watched.Writes(), before);
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    EXPECT_TRUE(ui.messages.empty()) << "greyed, not refused with a message";

    engine.ClearRun();
    EXPECT_TRUE(run.OnUpdateRun().enabled);
    run.OnRun();
    EXPECT_EQ(engine.State(), RunState::Running);
}

// A Pause that comes after the run's last tick (the workers not yet ended)
// pauses nothing: once they end, the commands are those of an idle experiment.
TEST_F(RunCommandsTest, PauseAtTheLastTickLeavesTheCommandsOfAnIdleExperiment) {
    Experiment(1'000, {{0, 0, 500}});
    connected = true;
    run.OnModeOnline();
    run.OnRun();
    Ticks(50);  // the last
    ASSERT_EQ(engine.State(), RunState::Finishing);
    run.OnPause();
    EXPECT_EQ(engine.State(), RunState::Finishing);
    ASSERT_TRUE(FinishRun(5'000));
    EXPECT_TRUE(run.OnUpdateRun().enabled);
    EXPECT_FALSE(run.OnUpdatePause().enabled);
    EXPECT_FALSE(run.OnUpdateStop().enabled);
    run.OnRun();
    EXPECT_EQ(engine.State(), RunState::Running) << "a later Run starts a whole run";
    EXPECT_FALSE(!run.HasWorker());
}

// The controller lost just before the run's final event: the run ends at
// its limit with its worker finished, and no stop request is left behind
// to end the next run at its first tick.
TEST_F(RunCommandsTest, FailureAtTheLastTickLeavesTheNextRunWhole) {
    Experiment(1'000, {{0, 0, 1'000}});  // the valve closes at the limit, tick 50
    StartOnlineRun();
    Ticks(49);
    emulator.Unplug();
    Ticks(1);
    ASSERT_TRUE(FinishRun(2'000));
    EXPECT_FALSE(engine.StopRequested());
    EXPECT_FALSE(engine.ReadEnding().stopped);  // it reached its end

    emulator.Plug();
    ASSERT_TRUE(link.HidOpenDevice(true));
    run.OnRun();
    ASSERT_TRUE(!run.IsIdle());
    Ticks(1);
    EXPECT_EQ(engine.TickCount(), 1);
    EXPECT_FALSE(engine.ReadEnding().finished);
    Ticks(49);
    ASSERT_TRUE(FinishRun(2'000));
    EXPECT_EQ(Sent().back(), "00840000");
}

// The user-interface thread repaints the document over and over, with the
// run's progress, while the tick thread and the worker run it: neither
// waits on the other for ever (ThreadSanitizer watches this test).
TEST_F(RunCommandsTest, RepaintingDuringARunIsSafe) {
    Experiment(2'000, {{0, 0, 1'000}, {2, 500, 2'000}});
    Written(2, [this] { run.OnModeOnline(); });
    engine.StartClock();
    run.OnRun();
    ASSERT_TRUE(!run.IsIdle());
    int paints = 0;
    CRecordingDC dc;
    CExperimentLayout layout;
    layout.Layout(doc, {0, 100, 1000, 200});
    layout.SetProgressChannels(doc.UsedChannels());
    while (!run.IsIdle() || run.HasWorker()) {
        const CRunEngine::Progress progress = engine.ReadProgress();
        layout.Draw(doc, &dc, {progress.count, progress.tickLimit});
        layout.DrawChannel(doc, paints % 8, &dc, {progress.count, progress.tickLimit});
        ++paints;
        if (target.NextFinished(1)) run.OnWorkerFinished();
        dc.Clear();
    }
    engine.StopClock();
    EXPECT_GT(paints, 10);
    EXPECT_FALSE(!engine.IsIdle());
}

TEST_F(RunCommandsTest, DownloadReportsALostController) {
    Experiment(10'000, {{0, 1'000, 2'000}});
    emulator.Unplug();
    EXPECT_EQ(run.OnDownload(), DownloadResult::Lost);
    EXPECT_TRUE(ui.messages.empty()) << "the connection tells of a lost controller as it goes";
    EXPECT_FALSE(!engine.IsIdle());
    EXPECT_EQ(doc.DownloadImage().size(), 482u);  // compiled first, having none
}

// The whole download at its pace (about 16 s), of an experiment whose image
// from its file was cut short: it is compiled afresh, not padded.
TEST_F(RunCommandsTest, DownloadEndsWithTheModeSelectedTwice) {
    Experiment(10'000, {{0, 1'000, 2'000}, {1, 3'000, 4'000}, {2, 5'000, 6'000}});
    ExperimentState read = doc.CaptureState();
    read.image = {3, 0, 0};
    doc.RestoreState(read);
    Written(2, [this] { run.OnModeOffline(); });
    const std::size_t before = Sent().size();
    run.OnDownload();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Download over");
    EXPECT_EQ(ui.progressDone, kDownloadReports);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), before + 490);
    EXPECT_EQ(sent[before + 488], "00850000");
    EXPECT_EQ(sent[before + 489], "00850000");
    ASSERT_EQ(doc.DownloadImage().size(), 482u);
    EXPECT_EQ(emulator.GetState().programEvents, 6);
    EXPECT_EQ(emulator.GetState().programCheckByte, doc.DownloadImage()[481]);
}

// An interval drawn after the experiment was compiled (as read from its
// file) is in what the download loads into the controller.
TEST_F(RunCommandsTest, DownloadAfterADrawingLoadsWhatTheTimeLineShows) {
    Experiment(10'000, {{0, 1'000, 2'000}});
    doc.CompileEvents();
    CExperimentLayout layout;
    layout.Layout(doc, {0, 100, 1000, 200});
    CChannel& row = *layout.GetChannel(5);
    row.m_rcBand = {row.m_rcBar.left + 300, row.m_rcBar.top, row.m_rcBar.left + 600, row.m_rcBar.bottom};
    CRecordingDC dc;
    ASSERT_EQ(doc.AddDrawnInterval(layout.BandInterval(doc, 5, &dc)), CExperimentDocument::kIntervalAdded);
    ASSERT_EQ(doc.IntervalCount(), 2);
    EXPECT_TRUE(CompiledFromIntervals(EncodeExperiment(doc)));

    Written(2, [this] { run.OnModeOffline(); });
    ASSERT_EQ(run.OnDownload(), DownloadResult::Done);
    EXPECT_EQ(emulator.GetState().programEvents, 4);
    EXPECT_EQ(emulator.GetState().programCheckByte, doc.DownloadImage().at(481));
}

// The emulator process dies in the middle of a run: the next report fails,
// the run ends at the following tick with its worker, and the link is closed.
TEST(RunAgainstEmulatorProcessTest, EmulatorDyingMidRunEndsTheRun) {
    TempDir temp;
    const std::string socket = (temp / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    CSocketBackend backend(socket);
    WatchedBackend watched(backend);
    CControllerLink link(&watched);
    CRunEngine engine(link);
    ASSERT_TRUE(link.HidOpenDevice(true));

    ScriptedUiServices ui;
    FakeSerializer files;
    QueuedRunTarget target;
    CExperimentDocument doc(ui, files);
    CExperimentRun run(doc, engine, [] { return true; });
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetExperimentTime(60'000);
    doc.AddInterval(*MakeUnit(0, 0, 500));
    doc.AddInterval(*MakeUnit(1, 1'000, 59'000));
    run.SetRunTarget(&target);
    const int modes = watched.Writes();
    run.OnModeOnline();
    ASSERT_TRUE(watched.WaitForWrites(modes + 2));  // On-line
    const int before = watched.Writes();
    run.OnRun();
    ASSERT_TRUE(watched.WaitForWrites(before + 4));

    emu.Signal(SIGKILL);
    EXPECT_EQ(emu.Wait(), -1);
    for (int i = 0; i < 25; ++i) engine.TickTimerProc();  // the event at 500 ms cannot go out
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!engine.StopRequested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(engine.StopRequested()) << "the worker asks for a stop";
    engine.TickTimerProc();
    ASSERT_TRUE(target.NextFinished(2'000)) << "the worker did not end";
    run.OnWorkerFinished();
    EXPECT_FALSE(!run.IsIdle());
    EXPECT_TRUE(!run.HasWorker());
    EXPECT_TRUE(engine.ReadEnding().stopped);
    EXPECT_FALSE(link.IsOpen());
}

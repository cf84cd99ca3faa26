#include "run/controllerpoll.h"

#include "device/reports.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "runfixture.h"
#include "runrecordreader.h"
#include "scriptedinputbackend.h"
#include "scripteduiservices.h"

namespace {

constexpr int kSelectorManual = 5;
constexpr int kSelectorOffline = 3;
constexpr int kSelectorOnline = 4;

// The view's poll over a document whose controller is the emulator (which
// logs what it receives), its input reports scripted by the test.
class ControllerPollTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        link.UseBackend(&scripted);
        ASSERT_TRUE(link.HidOpenDevice(true));
        poll.Reset();
    }
    void TearDown() override {
        DocumentRunFixture::TearDown();
        scripted.Release();
        link.Close();
        link.WaitClosed();  // its I/O thread reads from the scripted backend, which goes first
    }

    void Polls(int n) {
        for (int i = 0; i < n; ++i) poll.OnTimer();
    }
    // The controller's reports, read by the link before the next poll.
    void Reports(std::initializer_list<std::pair<int, bool>> reports) {
        for (auto [selector, press] : reports) scripted.Push(selector, press);
        ASSERT_TRUE(scripted.WaitTaken());
    }

    ScriptedInputBackend scripted{watched};
    CControllerPoll poll{run};
};

}  // namespace

// A view reset during a run or a download reaches its ready count too.
TEST_F(ControllerPollTest, RunCommandsAreOfferedAfterNinetyPolls) {
    for (const bool busy : {false, true, false}) {
        if (busy) {
            engine.BeginDownload();
        } else {
            engine.EndDownload();
        }
        poll.Reset();
        Polls(CControllerPoll::kReadyPolls - 1);
        EXPECT_FALSE(run.IsReady()) << busy;
        EXPECT_TRUE(poll.OnTimer());
        EXPECT_TRUE(run.IsReady()) << busy;
    }
    EXPECT_TRUE(ui.messages.empty());
}

// Reports pile up between polls (one every 10 ms); a poll takes them all, so
// a turn of the selector is followed at once, however many were waiting.
TEST_F(ControllerPollTest, TheNewestSelectorIsFollowed) {
    for (int i = 0; i < 40; ++i) scripted.Push(kSelectorManual);
    Reports({{kSelectorOffline, false}, {kSelectorOnline, false}});
    const std::size_t sent = Sent().size();
    EXPECT_TRUE(poll.OnTimer());
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    EXPECT_TRUE(link.TakeInputs().empty());
    EXPECT_FALSE(poll.OnTimer()) << "nothing new";
    EXPECT_EQ(Sent().size(), sent);  // the controller chose the mode: nothing to tell it
}

// The mode follows whichever side changed it last: a mode chosen in the
// program stands while the selector stays where it was.
TEST_F(ControllerPollTest, ModeChosenInTheProgramStandsUntilTheSelectorTurns) {
    Reports({{kSelectorManual, false}});
    poll.OnTimer();  // the selector, at Manual, taken over
    run.OnModeOnline();
    Reports({{kSelectorManual, false}, {kSelectorManual, false}});
    poll.OnTimer();
    EXPECT_EQ(run.Mode(), MODE_ONLINE);

    Reports({{kSelectorOffline, false}});
    poll.OnTimer();
    EXPECT_EQ(run.Mode(), MODE_OFFLINE);

    // After a new connection the selector's position is taken over again.
    run.OnModeManual();
    connected = false;
    poll.OnTimer();
    connected = true;
    Reports({{kSelectorOffline, false}});
    poll.OnTimer();
    EXPECT_EQ(run.Mode(), MODE_OFFLINE);
}

// A mode chosen before the selector's first report (a command given as soon
// as the experiment opened) stands: that report is no turn of the selector.
TEST_F(ControllerPollTest, AModeChosenBeforeTheFirstReportStands) {
    CControllerPoll fresh(run);
    run.OnModeOnline();
    Reports({{kSelectorManual, false}});
    fresh.Poll();
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    Reports({{kSelectorOffline, false}});
    fresh.Poll();
    EXPECT_EQ(run.Mode(), MODE_OFFLINE) << "a turn afterwards is followed";
}

// An experiment opened while the controller is still being connected (its
// probe may hold the link open) tells it Manual once it is connected, once.
TEST_F(ControllerPollTest, AnExperimentOpenedBeforeTheConnectionSelectsManualOnceConnected) {
    // Opened between the probe's close and the connection's open.
    link.Close();
    link.WaitClosed();
    connected = false;
    run.ResetRunState();
    poll.Poll();
    const int before = watched.Writes();
    ASSERT_TRUE(link.HidOpenDevice(true));
    connected = true;
    Reports({{kSelectorManual, false}});
    poll.Poll();
    ASSERT_TRUE(watched.WaitForWrites(before + 2)) << "Manual, once the controller is connected";
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"00870000", "00870000"}));
}

// The run button pressed as the selector reaches On-line, the press in one
// report with newer ones after it: the poll switches, then starts one run.
// Presses during the run start nothing after it.
TEST_F(ControllerPollTest, RunRequestStartsOneRun) {
    Experiment(60'000, {{0, 0, 30'000}});
    ASSERT_EQ(run.Mode(), MODE_MANUAL);
    Reports({{kSelectorOnline, true}, {kSelectorOnline, false}, {kSelectorOnline, false}});
    const int before = watched.Writes();
    EXPECT_TRUE(poll.OnTimer());
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    ASSERT_EQ(engine.State(), RunState::Running);
    const auto sent = SentWhen(before + 4);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
              (std::vector<std::string>{"00f00000", "0080cc01", "00f00000", "0080cc01"}));

    Reports({{kSelectorOnline, true}});
    Polls(3);
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    Polls(5);
    EXPECT_TRUE(run.IsIdle());
    EXPECT_EQ(engine.TicksRun(), 1) << "one run, not a second";
}

// A selector turned during a run is followed once the run is over, with
// no new report: the controller sends the same one again only on a change.
TEST_F(ControllerPollTest, ASelectorTurnedDuringARunIsFollowedAfterIt) {
    Experiment(60'000, {{0, 0, 30'000}});
    Reports({{kSelectorOnline, false}});
    poll.Poll();
    run.OnRun();
    ASSERT_EQ(engine.State(), RunState::Running);
    Reports({{kSelectorOffline, false}});
    EXPECT_FALSE(poll.Poll());
    EXPECT_EQ(run.Mode(), MODE_ONLINE) << "not during the run";
    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    EXPECT_TRUE(poll.Poll());
    EXPECT_EQ(run.Mode(), MODE_OFFLINE);
}

// The poll takes what the link has read: with the link's read held up in
// the device, a poll returns at once, and a mode chosen meanwhile is only
// queued; it goes out once the read returns.
TEST_F(ControllerPollTest, NeitherThePollNorAWriteWaitsOnTheController) {
    scripted.Hold();
    ASSERT_TRUE(scripted.WaitUntilHeld());
    EXPECT_FALSE(poll.OnTimer());
    const int before = watched.Writes();
    run.OnModeOnline();
    EXPECT_EQ(run.Mode(), MODE_ONLINE);
    EXPECT_EQ(watched.Writes(), before);
    scripted.Release();
    EXPECT_EQ(SentWhen(before + 2).back(), "00880000");
}

// A run-start state report still queued when the run's first event goes out
// goes before it, and the record's run-start line has the moment it went.
TEST_F(ControllerPollTest, TheRunStartReportGoesBeforeTheFirstEvent) {
    engine.Recorder().SetPlaces(temp / "runs");
    Experiment(1'000, {{2, 0, 500}});
    const int modeWrites = watched.Writes();
    run.OnModeOnline();
    ASSERT_TRUE(watched.WaitForWrites(modeWrites + 2));
    scripted.Hold();
    ASSERT_TRUE(scripted.WaitUntilHeld());
    const int before = watched.Writes();
    run.OnRun();
    ASSERT_EQ(engine.State(), RunState::Running);
    // The transmission worker sends the first event (due at once) directly,
    // and the queued run-start report (the plan's state at 0) before it.
    const auto sent = SentWhen(before + 4);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
              (std::vector<std::string>{"00f00000", "0080cc04", "00f00000", "0080cc04"}));
    scripted.Release();
    Ticks(60);
    ASSERT_TRUE(FinishRun(5'000));
    engine.Recorder().Flush();
    const RunRecordContents record = ReadRunRecord(engine.Recorder().Files().front());
    ASSERT_GE(record.states.size(), 2u);
    EXPECT_EQ(record.states[0].detail, "run start (valves were unknown)") << "the first run on the connection";
    EXPECT_EQ(record.states[0].state, 4);
    EXPECT_LE(record.states[0].offsetUs, record.states[1].offsetUs);
}

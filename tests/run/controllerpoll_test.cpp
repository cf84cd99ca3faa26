#include "run/controllerpoll.h"

#include "backlogbackend.h"
#include "device/reports.h"
#include "fakeserializer.h"
#include "model/tavirdoc.h"
#include "run/connection.h"
#include "runfixture.h"
#include "scripteduiservices.h"

namespace {

constexpr int kSelectorManual = 5;
constexpr int kSelectorOffline = 3;
constexpr int kSelectorOnline = 4;

bool HasSelector(const BacklogBackend::Report& report, int code) { return report[1] == code; }
bool HasRunRequest(const BacklogBackend::Report& report) { return (report[2] & 0x01) != 0; }

// The view's poll over a document whose controller is the emulator, its
// reports reaching the program through a backlog the test can fill.
class ControllerPollTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        link.UseBackend(&backlog);
        ASSERT_TRUE(link.HidOpenDevice(true));
        poll.Reset();
    }
    void TearDown() override {
        DocumentRunFixture::TearDown();
        link.Close();
    }

    void Polls(int n) {
        for (int i = 0; i < n; ++i) poll.OnTimer();
    }

    // The run commands offered, the document in On-line mode with the
    // emulator's selector there too.
    void ReadyOnline() {
        emulator.SetSelector(kSelectorOnline);
        ASSERT_TRUE(backlog.TakeUntil([](const auto& r) { return HasSelector(r, kSelectorOnline); }));
        Polls(CControllerPoll::kReadyPolls);
        ASSERT_TRUE(doc.m_bReady);
        ASSERT_EQ(doc.m_nMode, MODE_ONLINE);
    }

    // Starts a 60 s run and waits until its first reports went out.
    void StartRun() {
        doc.m_nExpTime = 60'000;
        doc.m_units.push_back(MakeUnit(0, 0, 30'000));
        doc.Layout({0, 100, 1000, 200});
        const int before = watched.Writes();
        doc.OnRun();
        ASSERT_TRUE(!doc.IsIdle());
        SentWhen(before + 4);
    }

    BacklogBackend backlog{watched};
    std::vector<bool> shown;  // what the indicator was told, in order
    CConnection connection{link, engine, ui, [this](bool connected) { shown.push_back(connected); }};
    CControllerPoll poll{doc, connection};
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
        EXPECT_FALSE(doc.m_bReady) << busy;
        EXPECT_TRUE(poll.OnTimer());
        EXPECT_TRUE(doc.m_bReady) << busy;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ControllerPollTest, DocumentWithoutControllerIsNotPolled) {
    CTAVIRDoc fileOnly(ui, files);
    CControllerPoll filePoll(fileOnly, connection);
    filePoll.Reset();
    for (int i = 0; i < CControllerPoll::kReadyPolls; ++i) EXPECT_FALSE(filePoll.OnTimer());
    EXPECT_FALSE(fileOnly.m_bReady);
    EXPECT_EQ(backlog.Reads(), 0);
}

// Reports pile up between polls (one every 10 ms); a poll reads them all, so
// a turn of the selector is followed at once, however many were waiting.
TEST_F(ControllerPollTest, SelectorIsFollowedThroughABacklog) {
    ASSERT_TRUE(backlog.Take(60));
    emulator.SetSelector(kSelectorOnline);
    ASSERT_TRUE(backlog.TakeUntil([](const auto& r) { return HasSelector(r, kSelectorOnline); }));
    const std::size_t sent = Sent().size();
    EXPECT_TRUE(poll.OnTimer());
    EXPECT_EQ(doc.m_nMode, MODE_ONLINE);
    EXPECT_EQ(backlog.Backlog(), 0u);
    EXPECT_EQ(Sent().size(), sent);  // the controller chose the mode: nothing to tell it

    // A flood is read in bounded parts; the next poll takes the rest.
    ASSERT_TRUE(backlog.Take(100));
    emulator.SetSelector(kSelectorOffline);
    ASSERT_TRUE(backlog.TakeUntil([](const auto& r) { return HasSelector(r, kSelectorOffline); }));
    const std::size_t waiting = backlog.Backlog();
    const int reads = backlog.Reads();
    poll.OnTimer();
    EXPECT_EQ(backlog.Reads() - reads, CControllerPoll::kMaxDrainedReports);
    EXPECT_EQ(backlog.Backlog(), waiting - CControllerPoll::kMaxDrainedReports);
    EXPECT_EQ(doc.m_nMode, MODE_ONLINE);
    poll.OnTimer();
    EXPECT_EQ(backlog.Backlog(), 0u);
    EXPECT_EQ(doc.m_nMode, MODE_OFFLINE);
}

// The mode follows whichever side changed it last: a mode chosen in the
// program stands while the selector stays where it was.
TEST_F(ControllerPollTest, ModeChosenInTheProgramStandsUntilTheSelectorTurns) {
    poll.OnTimer();  // the selector, at Manual, taken over
    doc.OnModeOnline();
    ASSERT_TRUE(backlog.Take(3));
    poll.OnTimer();
    EXPECT_EQ(doc.m_nMode, MODE_ONLINE);

    emulator.SetSelector(kSelectorOffline);
    ASSERT_TRUE(backlog.TakeUntil([](const auto& r) { return HasSelector(r, kSelectorOffline); }));
    poll.OnTimer();
    EXPECT_EQ(doc.m_nMode, MODE_OFFLINE);

    // After a new connection the selector's position is taken over again.
    doc.OnModeManual();
    engine.m_bConnected = false;
    poll.OnTimer();
    engine.m_bConnected = true;
    ASSERT_TRUE(backlog.Take(1));
    poll.OnTimer();
    EXPECT_EQ(doc.m_nMode, MODE_OFFLINE);
}

// The run button pressed as the selector reaches On-line, the press in one
// report with newer ones after it: the poll switches, then starts one run.
TEST_F(ControllerPollTest, RunRequestStartsOneRun) {
    doc.m_nExpTime = 60'000;
    doc.m_units.push_back(MakeUnit(0, 0, 30'000));
    doc.Layout({0, 100, 1000, 200});
    ASSERT_EQ(doc.m_nMode, MODE_MANUAL);
    Polls(3);
    EXPECT_FALSE(!doc.IsIdle());

    emulator.SetSelector(kSelectorOnline);
    emulator.PressRun();
    ASSERT_TRUE(backlog.TakeUntil(HasRunRequest));
    ASSERT_TRUE(backlog.Take(3));
    const int before = watched.Writes();
    EXPECT_TRUE(poll.OnTimer());
    EXPECT_EQ(doc.m_nMode, MODE_ONLINE);
    ASSERT_TRUE(!doc.IsIdle());
    EXPECT_TRUE(!engine.IsIdle());
    const auto sent = SentWhen(before + 4);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
              (std::vector<std::string>{"00f00000", "0080cc00", "00f00000", "0080cc01"}));

    doc.OnStop();
    engine.TickTimerProc();
    ASSERT_TRUE(FinishRun(2'000));
    Polls(5);  // the press was taken once
    EXPECT_FALSE(!doc.IsIdle());
    EXPECT_FALSE(!engine.IsIdle());
}

TEST_F(ControllerPollTest, ControllerLostWhileIdleIsSaidOnce) {
    emulator.Unplug();
    EXPECT_TRUE(poll.OnTimer());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Disconnected! ");
    EXPECT_EQ(ui.messages[0].caption, "Vantor-4");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_FALSE(engine.m_bConnected);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(shown, std::vector<bool>{false});
    Polls(5);
    EXPECT_EQ(ui.messages.size(), 1u);
}

// During a run the poll reads one report per hundred polls, to see that the
// controller is still there, and leaves the selector alone.
TEST_F(ControllerPollTest, RunIsCheckedOncePerHundredPolls) {
    ReadyOnline();
    StartRun();
    emulator.SetSelector(kSelectorOffline);
    ASSERT_TRUE(backlog.TakeUntil([](const auto& r) { return HasSelector(r, kSelectorOffline); }));
    for (int check = 1; check <= 2; ++check) {
        const int reads = backlog.Reads();
        Polls(CControllerPoll::kBusyCheckPolls - 1);
        EXPECT_EQ(backlog.Reads(), reads);
        poll.OnTimer();
        EXPECT_GT(backlog.Reads(), reads);
        EXPECT_EQ(backlog.Backlog(), 0u) << "the check reads what piled up";
    }
    EXPECT_EQ(doc.m_nMode, MODE_ONLINE);
    EXPECT_TRUE(!doc.IsIdle());
    EXPECT_TRUE(ui.messages.empty());
}

// Reports the controller queued before it went are still read first; the
// check reads past them.
TEST_F(ControllerPollTest, ControllerLostDuringARunStopsIt) {
    ReadyOnline();
    StartRun();
    ASSERT_TRUE(backlog.Take(10));
    emulator.Unplug();
    Polls(CControllerPoll::kBusyCheckPolls - 1);
    EXPECT_TRUE(link.IsOpen());  // not read yet
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_TRUE(poll.OnTimer());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Disconnected! ");
    EXPECT_FALSE(engine.m_bConnected);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(shown.back());
    EXPECT_TRUE(engine.StopRequested());

    engine.TickTimerProc();  // the run ends at the next tick
    ASSERT_TRUE(FinishRun(2'000));
    EXPECT_TRUE(engine.m_bStopped);
    Polls(CControllerPoll::kBusyCheckPolls);
    EXPECT_EQ(ui.messages.size(), 1u);
}

// The download holds the controller busy without a run: losing the
// controller then asks no run to stop, which would set the clock counting.
TEST_F(ControllerPollTest, ControllerLostDuringADownloadStartsNoRun) {
    Polls(CControllerPoll::kReadyPolls);
    engine.BeginDownload();
    emulator.Unplug();
    Polls(CControllerPoll::kBusyCheckPolls);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Disconnected! ");
    EXPECT_FALSE(engine.m_bConnected);
    EXPECT_FALSE(engine.StopRequested());
    EXPECT_EQ(engine.State(), RunState::Downloading);
    engine.EndDownload();
}

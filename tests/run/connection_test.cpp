#include "run/connection.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "device/reports.h"
#include "postedcalls.h"
#include "runfixture.h"
#include "runrecordreader.h"
#include "scriptedinputbackend.h"
#include "scripteduiservices.h"

namespace {

const std::string kCannotConnect = "Can't connect to Vantor-4!\nPlease check and retry  ";

// Answers the retry question after plugging the controller back in.
class PluggingUiServices : public ScriptedUiServices {
public:
    explicit PluggingUiServices(CVantorEmulator& emulator) : m_emulator(emulator) {}
    MessageAnswer MessageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                             MessageIcon icon) override {
        m_emulator.Plug();
        return ScriptedUiServices::MessageBox(text, caption, buttons, icon);
    }

private:
    CVantorEmulator& m_emulator;
};

// One interface that is always held by another program.
class HeldBackend : public CHidBackend {
public:
    explicit HeldBackend(int busyPid) : m_busyPid(busyPid) {}
    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override {
        path = "held";
        return index == 0 ? Interface::Present : Interface::None;
    }
    HidOpened Open(const std::string&) override { return {nullptr, m_busyPid}; }

private:
    int m_busyPid;
};

// Opens nothing until the test lets it: an open that takes its time.
class SlowOpenBackend : public PassThroughBackend {
public:
    using PassThroughBackend::PassThroughBackend;
    HidOpened Open(const std::string& path) override {
        {
            std::unique_lock lock(m_mutex);
            m_opening = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_released; });
        }
        return PassThroughBackend::Open(path);
    }
    bool WaitOpening() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_opening; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

protected:
    std::unique_ptr<CHidDevice> Wrap(std::unique_ptr<CHidDevice> device) override { return device; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_opening = false;
    bool m_released = false;
};

// The connection over the fixture's emulated controller, its calls for the
// window's thread run by the test.
class ConnectionTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        link.Close();
        followConnection = true;
    }
    void TearDown() override {
        DocumentRunFixture::TearDown();
        slow.Release();
        link.Close();
        link.WaitClosed();  // its I/O thread may read from a backend below, which goes first
    }

    // Once set up, the run asks the connection whether a controller is connected.
    bool Connected() const override {
        return followConnection ? connection.IsConnected() : DocumentRunFixture::Connected();
    }
    bool Settled() { return posted.RunUntil([this] { return connection.State() != ConnectionState::Connecting; }); }
    void Connect() {
        connection.OnConnectDevice();
        ASSERT_TRUE(Settled());
        ASSERT_EQ(connection.State(), ConnectionState::Connected);
    }
    // Runs the window's calls until the user has been told something.
    bool Told() { return posted.RunUntil([this] { return !ui.messages.empty(); }); }

    bool followConnection = false;
    ScriptedInputBackend scripted{watched};
    SlowOpenBackend slow{watched};
    PostedCalls posted;
    std::vector<ConnectionState> shown;  // what the indicator was told, in order
    std::vector<bool> answering;         // what it was told of the controller's answers, in order
    CConnection connection{link, engine, ui, posted.Poster(),
                           [this](ConnectionState state) { shown.push_back(state); },
                           [this](bool answers) { answering.push_back(answers); }};
};

using State = ConnectionState;

}  // namespace

// The indicator says once that a connect is under way, not at every probe.
TEST_F(ConnectionTest, ConnectHoldsTheControllerUntilDisconnect) {
    EXPECT_TRUE(connection.OnUpdateConnectDevice().enabled);
    connection.OnConnectDevice();
    EXPECT_FALSE(connection.OnUpdateConnectDevice().enabled) << "a connect is under way";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(shown, (std::vector<State>{State::Connecting, State::Connected}));
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(connection.OnUpdateConnectDevice().enabled);
    EXPECT_TRUE(connection.OnUpdateDisconnectDevice().enabled);

    CControllerLink other(&backend);
    EXPECT_FALSE(other.HidOpenDevice(true));
    EXPECT_EQ(other.BusyPid(), int(::getpid()));

    // A second Connect leaves the opened controller alone.
    connection.OnConnectDevice();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Already Opened!");
    EXPECT_EQ(ui.messages[0].caption, "Vantor-4");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(link.IsOpen());

    connection.OnDisconnectDevice();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(shown.back(), State::Disconnected);
    EXPECT_TRUE(connection.OnUpdateConnectDevice().enabled);
    link.WaitClosed();
    EXPECT_TRUE(other.HidOpenDevice(true));  // let go
}

// The probes and the open run on the connection's own thread: the caller
// goes on while an open takes its time.
TEST_F(ConnectionTest, ConnectingDoesNotHoldUpTheCaller) {
    link.UseBackend(&slow);
    connection.OnConnectDevice();
    ASSERT_TRUE(slow.WaitOpening());
    EXPECT_EQ(connection.State(), State::Connecting);
    EXPECT_EQ(posted.RunPosted(), 0);
    slow.Release();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(connection.State(), State::Connected);
}

TEST_F(ConnectionTest, MissingControllerIsAskedAboutUntilCancelled) {
    emulator.Unplug();
    ui.messageAnswers = {MessageAnswer::Retry, MessageAnswer::Cancel};
    connection.OnConnectDevice();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& message : ui.messages) {
        EXPECT_EQ(message.text, kCannotConnect);
        EXPECT_EQ(message.caption, "Vantor-4");
        EXPECT_EQ(message.buttons, MessageButtons::RetryCancel);
        EXPECT_EQ(message.icon, MessageIcon::Question);
    }
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(shown, (std::vector<State>{State::Connecting, State::Disconnected}));
}

TEST_F(ConnectionTest, RetryConnectsOnceTheControllerIsBack) {
    PluggingUiServices plugging(emulator);
    plugging.messageAnswers = {MessageAnswer::Retry};
    CConnection retrying(link, engine, plugging, posted.Poster(), [this](State state) { shown.push_back(state); });
    emulator.Unplug();
    retrying.OnConnectDevice();
    ASSERT_TRUE(posted.RunUntil([&] { return retrying.State() != State::Connecting; }));
    EXPECT_EQ(plugging.messages.size(), 1u);
    EXPECT_TRUE(retrying.IsConnected());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(shown, (std::vector<State>{State::Connecting, State::Connected}));
}

// A connected controller whose reports stop (hung, or its host stalled)
// is said to be silent once half a second has passed without one, in the
// record of the run under way too, and answering again with its next
// report; the run goes on meanwhile.
TEST_F(ConnectionTest, AControllerThatFallsSilentIsToldAndRecorded) {
    engine.Recorder().SetPlaces(temp / "runs");
    link.UseBackend(&scripted);
    Connect();
    Experiment(60'000, {{0, 0, 30'000}});
    run.SetReady(true);
    // The last report comes now; none after it until the test sends one.
    const auto lastReport = std::chrono::steady_clock::now();
    scripted.Push(5);
    StartOnlineRun();
    EXPECT_TRUE(link.Answering());

    ASSERT_TRUE(posted.RunUntil([this] { return !answering.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastReport, CControllerLink::kSilenceLimit);
    EXPECT_EQ(answering, std::vector<bool>{false});
    EXPECT_FALSE(link.Answering());
    EXPECT_EQ(connection.State(), State::Connected) << "the handle is still open";
    Ticks(3);
    EXPECT_TRUE(run.IsRunUnderWay());

    scripted.Push(5);
    ASSERT_TRUE(posted.RunUntil([this] { return answering.size() == 2; }));
    EXPECT_EQ(answering, (std::vector<bool>{false, true}));
    EXPECT_TRUE(link.Answering());

    run.OnStop();
    Ticks(1);
    ASSERT_TRUE(FinishRun(5'000));
    engine.Recorder().Flush();
    const RunRecordContents record = ReadRunRecord(engine.Recorder().Files().at(0));
    ASSERT_EQ(record.controller.size(), 2u);
    EXPECT_EQ(record.controller[0].detail, "not answering");
    EXPECT_EQ(record.controller[1].detail, "answering");
    EXPECT_EQ(record.controller[1].tick, 3);
    EXPECT_LT(record.controller[0].offsetUs, record.controller[1].offsetUs);
    EXPECT_LT(record.controller[1].offsetUs, record.ends.at(0).offsetUs);
}

TEST(ConnectionHeldTest, QuestionSaysWhatIsKnownOfTheHolder) {
    const struct {
        int busyPid;
        std::string added;
    } cases[] = {
        {0, ""},
        {4321, "\n(Vantor-4 is in use by another program, process 4321)"},
        {-1, "\n(Vantor-4 is in use by another program)"},
    };
    for (const auto& c : cases) {
        HeldBackend held(c.busyPid);
        CControllerLink link(&held);
        CRunEngine engine(link);
        ScriptedUiServices ui;
        ui.messageAnswers = {MessageAnswer::Cancel};
        PostedCalls posted;
        CConnection connection(link, engine, ui, posted.Poster(), [](State) {});
        connection.OnConnectDevice();
        ASSERT_TRUE(posted.RunUntil([&] { return connection.State() == State::Disconnected; }));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, kCannotConnect + c.added) << c.busyPid;
    }
}

// The link's I/O thread sees the read fail and the event it posts tells the
// user: nothing polls. What is said, and whether a run stops, depends on
// what was under way; the controller plugged back in is taken up again by
// itself, and no run resumes.
TEST_F(ConnectionTest, LostControllerIsToldByTheLinksEventAndTakenUpAgainWhenBack) {
    engine.Recorder().SetPlaces(temp / "runs");
    const struct {
        const char* under;
        bool run, download;
        std::string said;
    } cases[] = {
        {"nothing", false, false, "Vantor-4 Disconnected! "},
        {"a run", true, false, "Vantor-4 Disconnected! "},
        {"a download", false, true,
         "Vantor-4 Disconnected! The download did not finish: the controller now holds an incomplete program. "
         "Download the experiment again before an off-line run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.under);
        ui.messages.clear();
        shown.clear();
        Connect();
        if (c.run) {
            Experiment(60'000, {{0, 0, 30'000}});
            run.AssumeMode(MODE_ONLINE);
            run.OnRun();
            ASSERT_EQ(engine.State(), RunState::Running);
        } else if (c.download) {
            ASSERT_TRUE(engine.BeginDownload());
        }

        emulator.Unplug();
        ASSERT_TRUE(Told());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.said);
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(shown.back(), State::Lost);
        EXPECT_EQ(engine.StopRequested(), c.run) << "only a run is stopped";
        if (c.run) {
            Ticks(1);
            ASSERT_TRUE(FinishRun(5'000));
            engine.Recorder().Flush();
            const RunRecordContents record = ReadRunRecord(engine.Recorder().Files().front());
            ASSERT_EQ(record.ends.size(), 1u);
            EXPECT_EQ(record.ends[0].detail, "controller lost");
        }
        engine.EndDownload();

        emulator.Plug();
        ASSERT_TRUE(posted.RunUntil([this] { return connection.State() == State::Connected; }));
        EXPECT_EQ(std::vector<State>(shown.end() - 2, shown.end()), (std::vector<State>{State::Lost, State::Connected}));
        EXPECT_TRUE(connection.IsConnected());
        EXPECT_TRUE(link.IsOpen());
        EXPECT_TRUE(engine.IsIdle()) << "no run resumes";
        EXPECT_EQ(ui.messages.size(), 1u);
        connection.OnDisconnectDevice();
    }
}

// A signal that cuts a read short (hidapi's -1 with EINTR) is read again:
// the controller stays connected and the run goes on.
TEST_F(ConnectionTest, AnInterruptedReadNeitherDisconnectsNorStopsARun) {
    link.UseBackend(&scripted);
    Connect();
    Experiment(60'000, {{0, 0, 30'000}});
    run.AssumeMode(MODE_ONLINE);
    run.OnRun();
    ASSERT_EQ(engine.State(), RunState::Running);

    scripted.InterruptNextRead();
    ASSERT_TRUE(scripted.WaitTaken());
    EXPECT_EQ(scripted.Interruptions(), 1);
    EXPECT_EQ(posted.RunPosted(), 0) << "nothing to tell";
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ(connection.State(), State::Connected);
    EXPECT_FALSE(engine.StopRequested());
    Ticks(10);
    EXPECT_EQ(engine.State(), RunState::Running);
    EXPECT_TRUE(ui.messages.empty());

    // Only a device error is a loss.
    scripted.FailNextRead();
    ASSERT_TRUE(Told());
    EXPECT_TRUE(engine.StopRequested());
}

// After the user's own Disconnect a failure of the closed device is no loss.
TEST_F(ConnectionTest, DisconnectIsNotALoss) {
    Connect();
    connection.OnDisconnectDevice();
    emulator.Unplug();
    link.WaitClosed();
    EXPECT_EQ(posted.RunPosted(), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(connection.State(), State::Disconnected);
}

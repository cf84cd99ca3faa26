// The window's remote interface: a command from the control socket is the
// window's own command, offered as the window offers it, and a command that
// would meet a dialog is refused.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include "app/closegate.h"
#include "app/emulatorpanel.h"
#include "app/noticebar.h"
#include "app/windowremote.h"
#include "apptestfixture.h"
#include "whenmodal.h"

namespace {

using nlohmann::json;

class WindowRemoteTest : public AppTest {
protected:
    void StartWithRemote() {
        remoteChoice.events = "ipc://" + (temp / "events").string();
        remoteChoice.control = "ipc://" + (temp / "control").string();
        withRemote = true;
        Start();
    }

    // A request given from a thread of its own while the window's loop runs; its reply.
    json Ask(const std::string& request) {
        auto reply = std::async(std::launch::async, [this, request] {
            zmq::socket_t client(context, zmq::socket_type::req);
            client.set(zmq::sockopt::linger, 0);
            client.set(zmq::sockopt::rcvtimeo, 5'000);
            client.connect(*remoteChoice.control);
            client.send(zmq::buffer(request), zmq::send_flags::none);
            zmq::message_t answer;
            return client.recv(answer) ? answer.to_string() : std::string();
        });
        EXPECT_TRUE(WaitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const std::string text = reply.get();
        return text.empty() ? json() : json::parse(text);
    }

    zmq::context_t context;
};

}  // namespace

TEST_F(WindowRemoteTest, CommandsAreTheWindowsOwn) {
    StartWithRemote();
    EXPECT_TRUE(ui.messages.empty());
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    const json status = Ask("status");
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["mode"], "manual");
    EXPECT_EQ(status["run_state"], "idle");

    // As the window's Run says it in its status bar.
    EXPECT_EQ(Ask("run"), json({{"ok", false}, {"error", "Choose On-line mode to run"}}));
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Choose On-line mode to run");
    EXPECT_EQ(Ask("mode online"), json({{"ok", true}, {"mode", "online"}}));
    Frame().UpdateCommandUI();
    EXPECT_TRUE(Frame().Action(Command::kModeOnline)->isChecked());
    EXPECT_EQ(Ask("run"), json({{"ok", true}, {"run", "started"}}));
    EXPECT_TRUE(run.IsRunUnderWay());
    EXPECT_EQ(Ask("open " + (temp / "other.kdx").string())["ok"], false);
    EXPECT_EQ(Ask("mark washed in"), json({{"ok", true}, {"recorded", true}}));
    EXPECT_EQ(Ask("stop"), json({{"ok", true}}));
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().IsIdle(); }));
    EXPECT_EQ(RunsBegun(), 1);

    const auto recent = Frame().Remote()->State().recent;
    ASSERT_EQ(recent.size(), 7u);
    EXPECT_EQ(recent.back().request, "stop");
}

// While the window waits on one of its dialogs, what would change the
// experiment or the controller is refused; status still answers.
TEST_F(WindowRemoteTest, ACommandThatWouldMeetADialogIsRefused) {
    StartWithRemote();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    {
        const CCloseGate::Nested dialog(&app->Gate());
        EXPECT_EQ(Ask("mode online"),
                  json({{"ok", false}, {"error", "the window has a dialog open: answer it first"}}));
        EXPECT_EQ(Ask("status")["ok"], true);
    }
    EXPECT_EQ(Ask("mode online")["ok"], true);
}

// A second program finds the endpoints taken: it says so once and goes on.
TEST_F(WindowRemoteTest, EndpointsInUseAreSaidOnceAndTheWindowGoesOn) {
    remoteChoice.events = "ipc://" + (temp / "events").string();
    remoteChoice.control = "ipc://" + (temp / "control").string();
    zmq::socket_t events(context, zmq::socket_type::pub);
    zmq::socket_t control(context, zmq::socket_type::rep);
    events.bind(*remoteChoice.events);
    control.bind(*remoteChoice.control);
    withRemote = true;
    Start();
    ASSERT_TRUE(WaitUntil([&] { return !Frame().Notice().Text().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().Notice().Text().toStdString(),
              "The event stream is off: " + *remoteChoice.events +
                  " is in use by another program\nRemote control is off: " + *remoteChoice.control +
                  " is in use by another program");
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_TRUE(Frame().Core().Connection().IsConnected());
}

// The TTL bridge cannot send (its stored endpoint names no transport): the
// first valve change of a run finds it, and the window says so in its
// status bar and notice bar, which wait for nobody: F10 where the keys are,
// the emulated controller's Run button and the toolbar's Stop all work
// while it is up.
TEST_F(WindowRemoteTest, ABridgeFailureDuringARunIsANoticeAndStopStillWorks) {
    remoteChoice.events = "ipc://" + (temp / "events").string();
    remoteChoice.control = "ipc://" + (temp / "control").string();
    remoteChoice.ttlBridge = "127.0.0.1:5556";
    withRemote = true;
    Start(std::nullopt, true, false);  // Qt's own dialogs: a message box would take the keys
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    // A box that came up anyway is closed, so that the test fails instead of waiting on it.
    CWhenModal<QMessageBox> box([](QMessageBox* shown) { shown->done(0); });
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    QTest::keyClick(&Frame(), Qt::Key_F8);
    ASSERT_TRUE(run.IsRunUnderWay());

    const std::string failed = "TTL bridge: cannot send to 127.0.0.1:5556: Invalid argument";
    ASSERT_TRUE(WaitUntil([&] { return !Frame().Notice().Text().isEmpty() || box.Acted(); }));
    EXPECT_FALSE(box.Acted()) << "a message box took the keys";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Frame().Notice().Text().toStdString(), failed);
    // Found as the bridge starts, before the run: the notice keeps it, the run's start takes the status bar.
    EXPECT_TRUE(Frame().Notice().isVisible());
    EXPECT_EQ(Frame().Remote()->State().bridge, failed);

    // F10 pressed where the keys are.
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->window(), &Frame()) << "the keys stay with the window";
    QTest::keyClick(keys, Qt::Key_F10);
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().IsIdle(); }));
    EXPECT_TRUE(Frame().statusBar()->currentMessage().startsWith("Run stopped at"));

    // The emulated controller's Run, then the toolbar's Stop, with the notice still up.
    ASSERT_TRUE(Frame().Notice().isVisible());
    QTest::mouseClick(Frame().findChild<CEmulatorPanel*>()->findChild<QPushButton*>("run"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return run.IsRunUnderWay() && Frame().Core().Engine().ReadRunTicks().count >= 5; }));
    QWidget* stop = Frame().findChild<QToolBar*>("MainBar")->widgetForAction(Frame().Action(Command::kStop));
    ASSERT_TRUE(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().IsIdle(); }));
    // The controller received each run's end (the second began with valve 1 left open).
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "00840000"), 2) << ::testing::PrintToString(sent);
    EXPECT_FALSE(box.Acted());
}

// The window's remote interface: a command from the control socket is the
// window's own command, offered as the window offers it, and a command that
// would meet a dialog is refused.

#include <QStatusBar>
#include <future>
#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include "app/closegate.h"
#include "app/windowremote.h"
#include "apptestfixture.h"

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
    CTAVIRDoc& doc = ReadyExperiment(600'000, {{0, 0, 300'000}});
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
    EXPECT_TRUE(doc.IsRunUnderWay());
    EXPECT_EQ(Ask("open " + (temp / "other.kdx").string())["ok"], false);
    EXPECT_EQ(Ask("mark washed in"), json({{"ok", true}, {"recorded", true}}));
    EXPECT_EQ(Ask("stop"), json({{"ok", true}}));
    ASSERT_TRUE(WaitUntil([&] { return Frame().Engine().IsIdle(); }));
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
    ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "The event stream is off: " + *remoteChoice.events +
                                       " is in use by another program\nRemote control is off: " +
                                       *remoteChoice.control + " is in use by another program");
    EXPECT_TRUE(Frame().Connection().IsConnected());
}

// The program's remote interface put together: both sockets on their
// endpoints, commands carried out on the owner's thread, and a second
// program that finds the endpoints taken going on without them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "remote/remoterig.h"
#include "remote/rigcommands.h"
#include "run/experimentrun.h"
#include "remote/rigpublisher.h"
#include "remoteclients.h"
#include "runfixture.h"
#include "tempdir.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// No controller is connected.
bool NotConnected() { return false; }

// An owner with no experiment open: status answers, the rest is refused.
class NoExperimentCommands : public CRigCommands {
public:
    using CRigCommands::CRigCommands;
    // The thread of the latest ExperimentRun call. Tests read it after the reply to a command that
    // made such a call.
    std::thread::id ranOn;

protected:
    // Null means that no experiment is open, which is what makes run answer "no experiment is
    // open".
    CExperimentRun* ExperimentRun() override {
        ranOn = std::this_thread::get_id();
        return nullptr;
    }
    // A text that is not empty is the reason for a refusal; an empty one means the file was
    // opened, as in SlowOpenCommands below.
    std::string OpenExperiment(const std::string&) override { return "not here"; }
    void Later(std::function<void()> step) override { step(); }
};

// An owner whose open takes until Release, keeping the commands it was given.
class SlowOpenCommands : public NoExperimentCommands {
public:
    using NoExperimentCommands::NoExperimentCommands;
    // The open sets begun once the owner is inside it, then blocks until the test sets release. A
    // promise can be set only once, so one object serves a single open.
    std::promise<void> begun;
    std::promise<void> release;

    // Returns a copy made under the lock, as the owner's thread may be adding to the list
    // meanwhile.
    std::vector<RemoteVerb> Given() {
        const std::lock_guard lock(m_mutex);
        return m_given;
    }

protected:
    // An empty answer lets the command go on. Noting the verb here shows which commands reached
    // this object; one dropped for lateness does not appear.
    std::string Unavailable(const RemoteCommand& command) override {
        const std::lock_guard lock(m_mutex);
        m_given.push_back(command.verb);
        return {};
    }
    std::string OpenExperiment(const std::string&) override {
        begun.set_value();
        release.get_future().wait();
        return {};
    }

private:
    std::mutex m_mutex;
    std::vector<RemoteVerb> m_given;
};

class RemoteRigTest : public RunFixture {
protected:
    // Builds the same paths on each call within a test, so two rigs made from it compete for the
    // same endpoints.
    RemoteOptions Options() const {
        RemoteOptions options;
        options.events = "ipc://" + (temp / "events").string();
        options.control = "ipc://" + (temp / "control").string();
        options.configFolder = temp / "config";
        return options;
    }
    // Empty callbacks for the rig's constructor; the tests look at Problems() and the replies
    // instead.
    static void Nobody() {}
    static void Ignore(const std::string&) {}
};

}  // namespace

TEST_F(RemoteRigTest, CommandsAreCarriedOutOnTheOwnersThread) {
    CRemoteRig rig(engine, Options(), Nobody, Ignore);
    NoExperimentCommands commands(engine, NotConnected, rig.Publisher());
    rig.StartControl(commands);
    EXPECT_TRUE(rig.EventsListening());
    EXPECT_TRUE(rig.ControlListening());
    EXPECT_TRUE(rig.Problems().empty());
    // Declared after the rig and the commands, so it is destroyed before them: its thread has been
    // joined before anything it calls goes away.
    OwnerThread owner(rig);

    zmq::context_t context;
    zmq::socket_t client = ConnectClient(context, zmq::socket_type::req, rig.ControlEndpoint());
    const json status = json::parse(Ask(client, "status"));
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["experiment"], nullptr);
    EXPECT_EQ(json::parse(Ask(client, "run")), json({{"ok", false}, {"error", "no experiment is open"}}));
    EXPECT_EQ(commands.ranOn, owner.Id());
    EXPECT_EQ(json::parse(Ask(client, "launch")),
              json({{"ok", false}, {"error", "unknown command \"launch\""}}));

    const auto recent = rig.RecentCommands();
    // The refused launch is listed with the others. Of three entries run is the middle one,
    // whichever end the list starts from.
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].request, "run");
}

// The second program says why, once, and goes on; the first keeps its endpoints.
TEST_F(RemoteRigTest, ASecondProgramFindsTheEndpointsInUseAndGoesOnWithoutThem) {
    CRemoteRig first(engine, Options(), Nobody, Ignore);
    NoExperimentCommands firstCommands(engine, NotConnected, first.Publisher());
    first.StartControl(firstCommands);
    OwnerThread owner(first);

    CRunEngine otherEngine(link);
    CRemoteRig second(otherEngine, Options(), Nobody, Ignore);
    NoExperimentCommands secondCommands(otherEngine, NotConnected, second.Publisher());
    second.StartControl(secondCommands);
    EXPECT_FALSE(second.EventsListening());
    EXPECT_FALSE(second.ControlListening());
    // Each endpoint gives one problem, the event stream first: it is tried when the rig is made,
    // remote control in StartControl.
    ASSERT_EQ(second.Problems().size(), 2u);
    EXPECT_EQ(second.Problems()[0], "The event stream is off: " + Options().events + " is in use by another program");
    EXPECT_EQ(second.Problems()[1], "Remote control is off: " + Options().control + " is in use by another program");

    zmq::context_t context;
    zmq::socket_t client = ConnectClient(context, zmq::socket_type::req, first.ControlEndpoint());
    // The client connects only after the second rig's attempt, so an answer shows that the first
    // one's socket file is still in place.
    EXPECT_EQ(json::parse(Ask(client, "status"))["ok"], true);
}

TEST_F(RemoteRigTest, OffOrRefusedEndpointsOpenNothing) {
    RemoteOptions off = Options();
    off.enabled = false;
    CRemoteRig quiet(engine, off, Nobody, Ignore);
    NoExperimentCommands commands(engine, NotConnected, quiet.Publisher());
    quiet.StartControl(commands);
    EXPECT_FALSE(quiet.EventsListening());
    EXPECT_FALSE(quiet.ControlListening());
    // Being switched off is a choice and not a failure, so no problem is reported.
    EXPECT_TRUE(quiet.Problems().empty());

    RemoteOptions tcp = Options();
    tcp.events = "tcp://127.0.0.1:*";
    CRemoteRig refused(engine, tcp, Nobody, Ignore);
    EXPECT_FALSE(refused.EventsListening());
    // StartControl is not called on this rig, so the one problem comes from the event endpoint
    // opened in the constructor. Just the word "allow-list" is looked for, which leaves the rest
    // of the message free to change.
    ASSERT_EQ(refused.Problems().size(), 1u);
    EXPECT_NE(refused.Problems()[0].find("allow-list"), std::string::npos) << refused.Problems()[0];
}

// The TTL bridge's health reaches the stream's status: "off" without a
// bridge or with one that cannot send, "ok" for one set and not yet found wanting.
TEST_F(RemoteRigTest, TheBridgesHealthIsInTheStatus) {
    const struct {
        const char* bridge;
        const char* state;
    } cases[] = {{"", "off"}, {"tcp://127.0.0.1:5556", "ok"}, {"tcp://", "off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bridge);
        RemoteOptions options = Options();
        // The sockets are off in all three cases: the bridge's state does not depend on them.
        // Nobody has to listen on port 5556 for "ok", since a ZeroMQ connect succeeds without a
        // peer.
        options.enabled = false;
        options.ttlBridge = c.bridge;
        CRemoteRig rig(engine, options, Nobody, Ignore);
        NoExperimentCommands commands(engine, NotConnected, rig.Publisher());
        // Looks every 10 ms, at most 500 times, and stops as soon as the state fits. If it never
        // does, the expectation on the status below reports it.
        for (int waited = 0; waited < 5'000 && rig.Publisher().Bridge().state != c.state; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(rig.Publisher().Bridge().endpoint, c.bridge);
        EXPECT_EQ(commands.StatusNow()["bridge"], c.state);
        EXPECT_EQ(commands.StatusNow()["bridge_dropped"], 0);
    }
}

// The owner's thread held up by a long open: status still answers at once,
// an open of what is not an experiment file is refused at once with the
// reason, and a command the owner could not begin in time is dropped and
// never carried out.
TEST_F(RemoteRigTest, TheSocketAnswersAtOnceWhileTheOwnerIsBusy) {
    CRemoteRig rig(engine, Options(), Nobody, Ignore);
    SlowOpenCommands commands(engine, NotConnected, rig.Publisher());
    // 100 ms is the time allowed to commands that bring no deadline of their own; short, so that
    // the busy reply below comes soon.
    rig.StartControl(commands, std::chrono::milliseconds(100));
    OwnerThread owner(rig);

    zmq::context_t context;
    zmq::socket_t slow = ConnectClient(context, zmq::socket_type::req, rig.ControlEndpoint());
    const fs::path experiment = temp / "slow.kdx";
    // The file has to exist: a missing path is refused before the owner hears of it, as the last
    // row below shows.
    std::ofstream(experiment) << "an experiment";
    slow.send(zmq::buffer("open " + experiment.string()), zmq::send_flags::none);
    // From here on the owner is inside the open, so replies before the release come without its
    // thread.
    commands.begun.get_future().wait();

    const fs::path fifo = temp / "fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, so this path also shows
    // that the check does not hang on one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } refused[] = {
        {fifo.string(), fifo.string() + " is a FIFO, not an experiment file"},
        {"/dev/null", "/dev/null is a device, not an experiment file"},
        {temp.Path().string(), temp.Path().string() + " is a directory, not an experiment file"},
        {(temp / "control").string(), (temp / "control").string() + " is a socket, not an experiment file"},
        {(temp / "gone.kdx").string(), (temp / "gone.kdx").string() + ": No such file or directory"},
    };
    // A second client, because a REQ socket cannot send again before its reply has come, and the
    // first still waits for its open.
    zmq::socket_t client = ConnectClient(context, zmq::socket_type::req, rig.ControlEndpoint());
    for (const auto& r : refused) {
        EXPECT_EQ(json::parse(Ask(client, "open " + r.path)), json({{"ok", false}, {"error", r.error}}));
    }
    const json status = json::parse(Ask(client, "status"));
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["run_state"], "idle");
    // Run needs the owner, unlike status, so it waits its 100 ms and is then given up.
    EXPECT_EQ(json::parse(Ask(client, "run"))["error"],
              "busy: the program did not begin the command within 100 ms of its receipt; it was not carried out");

    commands.release.set_value();
    zmq::message_t reply;
    ASSERT_TRUE(slow.recv(reply));
    // The open lasted longer than 100 ms and still succeeds: the limit is on when a command
    // begins, not on when it ends.
    EXPECT_EQ(json::parse(reply.to_string_view()), json({{"ok", true}, {"experiment", experiment.string()}}));
    // Its own 5000 ms replace the 100 ms, which gives the owner time to come back from the open.
    EXPECT_EQ(json::parse(Ask(client, R"({"command": "pause", "deadline_ms": 5000})"))["error"], "no experiment is open");
    // The refused opens are missing from the list as well as the run: they were answered before
    // reaching the commands.
    EXPECT_EQ(commands.Given(), (std::vector<RemoteVerb>{RemoteVerb::Open, RemoteVerb::Pause}))
        << "the late run never reached the commands";
}

// The program's remote interface put together: both sockets on their
// endpoints, commands carried out on the owner's thread, and a second
// program that finds the endpoints taken going on without them.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "remote/remoterig.h"
#include "remote/rigcommands.h"
#include "remote/rigpublisher.h"
#include "remoteclients.h"
#include "runfixture.h"
#include "tempdir.h"

namespace {

using nlohmann::json;

// An owner with no experiment open: status answers, the rest is refused.
class NoExperimentCommands : public CRigCommands {
public:
    using CRigCommands::CRigCommands;
    std::thread::id ranOn;

protected:
    CTAVIRDoc* Document() override {
        ranOn = std::this_thread::get_id();
        return nullptr;
    }
    std::string OpenExperiment(const std::string&) override { return "not here"; }
    void Later(std::function<void()> step) override { step(); }
};

class RemoteRigTest : public RunFixture {
protected:
    RemoteOptions Options() const {
        RemoteOptions options;
        options.events = "ipc://" + (temp / "events").string();
        options.control = "ipc://" + (temp / "control").string();
        options.configFolder = temp / "config";
        return options;
    }
    static void Nobody() {}
    static void Ignore(const std::string&) {}
};

}  // namespace

TEST_F(RemoteRigTest, CommandsAreCarriedOutOnTheOwnersThread) {
    CRemoteRig rig(engine, Options(), Nobody, Ignore);
    NoExperimentCommands commands(engine, rig.Publisher());
    rig.StartControl(commands);
    EXPECT_TRUE(rig.EventsListening());
    EXPECT_TRUE(rig.ControlListening());
    EXPECT_TRUE(rig.Problems().empty());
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
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].request, "run");
}

// The second program says why, once, and goes on; the first keeps its endpoints.
TEST_F(RemoteRigTest, ASecondProgramFindsTheEndpointsInUseAndGoesOnWithoutThem) {
    CRemoteRig first(engine, Options(), Nobody, Ignore);
    NoExperimentCommands firstCommands(engine, first.Publisher());
    first.StartControl(firstCommands);
    OwnerThread owner(first);

    CRunEngine otherEngine(link);
    CRemoteRig second(otherEngine, Options(), Nobody, Ignore);
    NoExperimentCommands secondCommands(otherEngine, second.Publisher());
    second.StartControl(secondCommands);
    EXPECT_FALSE(second.EventsListening());
    EXPECT_FALSE(second.ControlListening());
    ASSERT_EQ(second.Problems().size(), 2u);
    EXPECT_EQ(second.Problems()[0], "The event stream is off: " + Options().events + " is in use by another program");
    EXPECT_EQ(second.Problems()[1], "Remote control is off: " + Options().control + " is in use by another program");

    zmq::context_t context;
    zmq::socket_t client = ConnectClient(context, zmq::socket_type::req, first.ControlEndpoint());
    EXPECT_EQ(json::parse(Ask(client, "status"))["ok"], true);
}

TEST_F(RemoteRigTest, OffOrRefusedEndpointsOpenNothing) {
    RemoteOptions off = Options();
    off.enabled = false;
    CRemoteRig quiet(engine, off, Nobody, Ignore);
    NoExperimentCommands commands(engine, quiet.Publisher());
    quiet.StartControl(commands);
    EXPECT_FALSE(quiet.EventsListening());
    EXPECT_FALSE(quiet.ControlListening());
    EXPECT_TRUE(quiet.Problems().empty());

    RemoteOptions tcp = Options();
    tcp.events = "tcp://127.0.0.1:*";
    CRemoteRig refused(engine, tcp, Nobody, Ignore);
    EXPECT_FALSE(refused.EventsListening());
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
        options.enabled = false;
        options.ttlBridge = c.bridge;
        CRemoteRig rig(engine, options, Nobody, Ignore);
        NoExperimentCommands commands(engine, rig.Publisher());
        for (int waited = 0; waited < 5'000 && rig.Publisher().Bridge().state != c.state; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(rig.Publisher().Bridge().endpoint, c.bridge);
        EXPECT_EQ(commands.StatusNow()["bridge"], c.state);
        EXPECT_EQ(commands.StatusNow()["bridge_dropped"], 0);
    }
}

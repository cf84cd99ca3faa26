// vantor4-cli serve as a rig server: commands through its control socket,
// and a subscriber to its stream that sees every valve state the
// controller received, in order, numbered without a gap, at the record's
// offsets. The Python example drives it as a user's script would.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <zmq.hpp>

#include "childprocess.h"
#include "emulator/emulatorlogreader.h"
#include "runrecordreader.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every message of the stream, as it came.
class Subscriber {
public:
    // The options are set before the connect and the thread starts last, when every member exists.
    // From then on the socket belongs to that thread alone; other threads see only m_messages,
    // under the mutex.
    Subscriber(zmq::context_t& context, const std::string& endpoint) : m_socket(context, zmq::socket_type::sub) {
        m_socket.set(zmq::sockopt::subscribe, "");
        // Lets the loop look at m_stop at least every 100 ms when nothing arrives, so the
        // destructor does not wait for a further message.
        m_socket.set(zmq::sockopt::rcvtimeo, 100);
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.connect(endpoint);
        m_thread = std::thread([this] {
            while (!m_stop) {
                zmq::message_t topic, body;
                if (!m_socket.recv(topic)) continue;
                // Counts on messages of exactly two frames, topic and body. ZeroMQ delivers a
                // message whole, so once the topic is here the body is too.
                if (!m_socket.recv(body)) continue;
                std::lock_guard lock(m_mutex);
                m_messages.push_back({topic.to_string(), json::parse(body.to_string_view())});
            }
        });
    }
    ~Subscriber() {
        // The flag comes before the join, or the join would never return. The socket is closed
        // after this, when the members are destroyed and the thread no longer uses it.
        m_stop = true;
        m_thread.join();
    }
    // Returns a copy, so a caller can go through it without the lock while the thread adds more.
    std::vector<std::pair<std::string, json>> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Waits (at most timeoutMs) until a message of topic satisfies done.
    bool WaitFor(const std::string& topic, const std::function<bool(const json&)>& done, int timeoutMs = 10'000) {
        // Each round searches from the first message on, so one that came before the call counts
        // as well, and done may see the same message many times. Only the sleeps are counted, so
        // the real wait can be somewhat longer.
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            for (const auto& [t, body] : Messages()) {
                if (t == topic && done(body)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    zmq::socket_t m_socket;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::pair<std::string, json>> m_messages;
    std::thread m_thread;
};

// Runs a real server against an emulated controller. SetUp has an order to keep: the emulator must
// listen before the server connects to it, the experiment file must be built before a test opens
// it, and the server must report its control socket before Ask is used.
class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // Started after XDG_DATA_HOME is set, as children inherit the environment; it is through
        // that variable that the run records land in this test's own folder.
        emu = std::make_unique<ChildProcess>(
            std::vector<std::string>{VANTOR4_EMU, "--socket", Socket(), "--log", (dir / "emu.log").string()});
        ASSERT_TRUE(emu->SaysLine("listening on"));
        // Channel 2 is open from 0 to 400 ms and channel 5 from 200 to 1000 ms, so they overlap
        // for 200 ms. The valve states, event count and ticks expected below all follow from these
        // times.
        std::ofstream(dir / "e.json") << R"({"experiment_time_ms": 1200, "channels": [
            {"channel": 2, "drug": "KCl", "intervals": [[0, 400]]},
            {"channel": 5, "drug": "ACh", "intervals": [[200, 1000]]}]})";
        ASSERT_EQ(std::system(("'" + std::string(VANTOR4_CLI) + "' build '" + (dir / "e.json").string() + "' '" +
                               (dir / "e.kdx").string() + "' > /dev/null")
                                  .c_str()),
                  0);
        std::vector<std::string> args = {VANTOR4_CLI, "serve",  "--device", "emulator:" + Socket(),
                                         "--events",  events, "--control", control};
        // A derived fixture must fill serveOptions before it calls this SetUp; afterwards the
        // server is already running.
        args.insert(args.end(), serveOptions.begin(), serveOptions.end());
        serve = std::make_unique<ChildProcess>(args);
        ASSERT_TRUE(serve->SaysLine("control on " + control));
    }
    // Runs after a failed SetUp too, when there may be no server yet. Otherwise every test also
    // checks that SIGTERM ends the server with status 0.
    void TearDown() override {
        if (serve) {
            serve->Signal(SIGTERM);
            EXPECT_EQ(serve->Wait(), 0);
        }
    }

    std::string Socket() const { return (dir / "emu.sock").string(); }
    // Uses a new socket for each request. A request socket that got no reply can't send again, so
    // a shared one would let a single timeout spoil every later request. Without a reply in 5 s
    // the result is a null json.
    json Ask(const std::string& request) {
        zmq::socket_t client(context, zmq::socket_type::req);
        client.set(zmq::sockopt::linger, 0);
        client.set(zmq::sockopt::rcvtimeo, 5'000);
        client.connect(control);
        client.send(zmq::buffer(request), zmq::send_flags::none);
        zmq::message_t reply;
        return client.recv(reply) ? json::parse(reply.to_string_view()) : json();
    }

    TempDir temp;
    const fs::path& dir = temp.Path();
    const std::string events = "ipc://" + (dir / "events").string();
    const std::string control = "ipc://" + (dir / "control").string();
    std::vector<std::string> serveOptions;  // serve's own, beyond its device and endpoints
    zmq::context_t context;
    std::unique_ptr<ChildProcess> emu;
    std::unique_ptr<ChildProcess> serve;
};

}  // namespace

TEST_F(ServeTest, TheStreamHoldsEveryValveStateTheControllerReceivedAtTheRecordsOffsets) {
    // Made before any command is sent, because a subscriber misses what was published before it
    // joined; the heartbeat shows that the subscription is in force.
    Subscriber subscriber(context, events);
    ASSERT_TRUE(subscriber.WaitFor("hb", [](const json&) { return true; })) << "subscribed";
    const std::string file = (dir / "e.kdx").string();
    // The steps build on one another: run is refused while nothing is open, a relative path is
    // refused, and only then does the experiment open and start. estimate reports 4 events, two
    // channels that each open and close once. The mark has to come while the run is going on.
    const struct Step {
        std::string request;
        json expected;  // the reply's fields that must be as given
    } steps[] = {
        {"run", {{"ok", false}, {"error", "no experiment is open"}}},
        {"open e.kdx", {{"ok", false}, {"error", "open needs an absolute path"}}},
        {"open " + file, {{"ok", true}, {"experiment", file}}},
        {"estimate", {{"ok", true}, {"events", 4}, {"experiment_time_ms", 1200}}},
        {"mode online", {{"ok", true}, {"mode", "online"}}},
        {"run", {{"ok", true}, {"run", "started"}}},
        {"mark cells washed", {{"ok", true}, {"recorded", true}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        const json reply = Ask(step.request);
        // Only the fields listed are compared, so the server's replies may hold more.
        for (const auto& [key, value] : step.expected.items()) EXPECT_EQ(reply[key], value) << reply.dump();
    }
    ASSERT_TRUE(subscriber.WaitFor("run", [](const json& body) { return body["event"] == "ended"; }));
    ASSERT_TRUE(subscriber.WaitFor("hb", [](const json& body) { return body["run_state"] == "idle"; }));

    const auto messages = subscriber.Messages();
    // The subscriber may have joined late, so counting starts at whatever number came first; from
    // there each message must be exactly one higher.
    std::uint64_t seq = messages.front().second["seq"];
    std::vector<std::string> streamed;  // the valve states, as the controller's reports hold them
    std::vector<std::int64_t> offsets;
    std::string runId;
    for (const auto& [topic, body] : messages) {
        EXPECT_EQ(body["seq"], seq++) << "no message missed";
        // Valve messages are compared with this id, so "started" has to come ahead of them in the
        // stream.
        if (topic == "run" && body["event"] == "started") runId = body["run"];
        if (topic != "valve") continue;
        EXPECT_EQ(body["run"], runId);
        std::string state = body["state"].get<std::string>().substr(2);  // "0x12": the log writes "12"
        for (char& c : state) c = char(std::tolower(c));
        // Brought into the form of the emulator's log so that the two lists compare as text:
        // "0x12" becomes "0080cc12".
        streamed.push_back("0080cc" + state);
        offsets.push_back(body["offset_us"]);
    }
    std::vector<std::string> received;
    for (const std::string& report : ReportData(dir / "emu.log")) {
        // The log holds other reports as well; only those with this prefix are valve states.
        if (report.rfind("0080cc", 0) == 0) received.push_back(report);
    }
    // Comparing whole lists covers order, repeats and gaps at once.
    EXPECT_EQ(streamed, received);

    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "vantor4" / "runs")) records.push_back(entry.path());
    // The data folder is new for each test, so one run must leave exactly one record.
    ASSERT_EQ(records.size(), 1u);
    const RunRecordContents record = ReadRunRecord(records[0]);
    EXPECT_EQ(record.header.at("run_id"), runId);
    std::vector<std::int64_t> recorded;
    for (const RunRecordLine& line : record.states) recorded.push_back(line.offsetUs);
    EXPECT_EQ(offsets, recorded);
    ASSERT_EQ(record.marks.size(), 1u);
    EXPECT_EQ(record.marks[0].detail, "cells washed");
}

// The example opens the experiment it is given on a server that has none
// open, starts a run from Python, follows it, marks it and stops it.
TEST_F(ServeTest, ThePythonExampleRunsMarksAndStops) {
    // stdout and stderr go to the same file, so a Python traceback appears in the failure message
    // along with the normal output.
    const std::string command = "/usr/bin/python3 '" + std::string(VANTOR4_SOURCE_DIR) +
                                "/examples/remote.py' --control '" + control + "' --events '" + events +
                                "' --experiment '" + (dir / "e.kdx").string() + "' --seconds 5 > '" +
                                (dir / "py.out").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "py.out");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("run            -> {\"ok\": true, \"run\": \"started\"}"), std::string::npos) << out;
    EXPECT_NE(out.find("opened 5 (ACh)"), std::string::npos) << out;
    EXPECT_NE(out.find("mark washed in -> {\"ok\": true"), std::string::npos) << out;
}

namespace {

// A server started with the rig's delays and compensation on.
class CompensatingServeTest : public ServeTest {
protected:
    // The base SetUp starts the server, so the rig file and the options that name it have to be in
    // place first.
    void SetUp() override {
        std::ofstream(dir / "rig.json") << R"({"delay_s": [0, 0.2, 0, 0, 0.4, 0, 0, 0]})";
        serveOptions = {"--rig", (dir / "rig.json").string(), "--compensate"};
        ServeTest::SetUp();
    }
};

}  // namespace

// Every experiment the control socket opens runs compensated: channel 5's
// delay (0.40 s) is the pre-roll, so channel 2 (0.20 s) moves 0.20 s later
// than its intervals and channel 5 keeps its own times.
TEST_F(CompensatingServeTest, ExperimentsOpenedRunCompensated) {
    Subscriber subscriber(context, events);
    ASSERT_TRUE(subscriber.WaitFor("hb", [](const json&) { return true; })) << "subscribed";
    // Each command depends on the one before it, so the first that is refused ends the test.
    for (const std::string& request : {"open " + (dir / "e.kdx").string(), std::string("mode online"),
                                       std::string("run")}) {
        const json reply = Ask(request);
        ASSERT_EQ(reply["ok"], true) << request << ": " << reply.dump();
    }
    ASSERT_TRUE(subscriber.WaitFor("run", [](const json& body) { return body["event"] == "ended"; }));
    ASSERT_TRUE(subscriber.WaitFor("hb", [](const json& body) { return body["run_state"] == "idle"; }));

    // What the controller itself received, taken from the emulator's log. Each channel is one bit
    // of the last byte: channel 2 adds 02 and channel 5 adds 10, so both open read 12. Channel 2
    // opens at 0 + 0.40 - 0.20 = 0.20 s, and channel 5 at 0.20 + 0.40 - 0.40 = 0.20 s, hence one
    // report for both.
    std::vector<std::string> received;
    for (const std::string& report : ReportData(dir / "emu.log")) {
        if (report.rfind("0080cc", 0) == 0) received.push_back(report);
    }
    // Before the run; channels 2 and 5 open at 200 ms; 2 closes at 600 ms, 5 at 1000 ms.
    EXPECT_EQ(received, (std::vector<std::string>{"0080cc00", "0080cc12", "0080cc10", "0080cc00"}));

    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "vantor4" / "runs")) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    const RunRecordContents record = ReadRunRecord(records[0]);
    EXPECT_EQ(record.header.at("transit_compensated"), "yes");
    EXPECT_EQ(record.header.at("pre_roll_s"), "0.40");
    std::vector<int> ticks;
    for (const RunRecordLine& line : record.states) ticks.push_back(line.tick);
    // A tick is 20 ms here: the changes at 200, 600 and 1000 ms fall on ticks 10, 30 and 50.
    EXPECT_EQ(ticks, (std::vector<int>{0, 10, 30, 50}));
}

// A server nobody can command is no server: it says which socket is off and
// why, and ends with status 2 rather than run on deaf.
TEST(ServeWithoutControlTest, SaysWhichSocketIsOffAndEnds) {
    TempDir temp;
    const fs::path& dir = temp.Path();
    // A working device is provided so that the control socket is the only thing that can stop the
    // server.
    ChildProcess emu({VANTOR4_EMU, "--socket", (dir / "emu.sock").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    // A tcp control socket needs an allow-list, and this configuration folder has none.
    const std::string command = "XDG_CONFIG_HOME='" + dir.string() + "' XDG_DATA_HOME='" + dir.string() +
                                "' timeout 20 '" + VANTOR4_CLI + "' serve --device 'emulator:" +
                                (dir / "emu.sock").string() + "' --control tcp://127.0.0.1:0 --events 'ipc://" +
                                (dir / "events").string() + "' > '" + (dir / "out").string() + "' 2>&1";
    // If the server ran on after all, timeout would end it after 20 s and exit with 124, which the
    // check for 2 below tells apart.
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "out");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Has to come first, since WEXITSTATUS means something only for a process that exited by
    // itself.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find("Remote control is off: tcp endpoint tcp://127.0.0.1:0: refused: no allow-list"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("serve needs its control socket"), std::string::npos) << out;
}

// vantor4-cli remote and events against sockets made by the test, and the
// client's key files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "childprocess.h"
#include "clientkeys.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What one run of the tool left behind. exitCode is -1 when the shell did not exit normally, so it
// can't be mistaken for one of the tool's own statuses 0, 1 and 2.
struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

// An upper bound for anything a test waits for; none of them is timed.
constexpr int kPatienceMs = 10'000;

// The test plays the server: it binds a socket under dir and runs the tool against it. Run blocks
// until the tool has ended, Start does the same on another thread so that the test can answer
// meanwhile, and the events tests use a ChildProcess instead, because that command goes on until
// it is stopped.
class RemoteClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no endpoint is ever built on an
    // empty path.
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        control = "ipc://" + (dir / "control").string();
        events = "ipc://" + (dir / "events").string();
    }

    // The tool with its output in files; env: "NAME=value ..." before it.
    CliResult Run(const std::vector<std::string>& args, const std::string& env = "") const {
        // env is put in unquoted, so it may hold shell assignments or a whole prefix such as
        // "timeout 20 env NAME=value". Arguments stand in single quotes, which keeps spaces and
        // double quotes intact but means that no argument may contain a single quote.
        std::string command = env + " '" + VANTOR4_CLI + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        // Each run writes files of its own, out1 and err1 and then out2 and err2, so a later run
        // can't overwrite what an earlier one said. The counter is a plain int: runs must not
        // overlap, and the tests take one future's result before they start the next run.
        const std::string tag = std::to_string(++m_runs);
        const fs::path out = dir / ("out" + tag), err = dir / ("err" + tag);
        command += " > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status and not the exit code, so it has to be taken apart
        // before it is compared.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(out), ReadFileText(err)};
    }

    // args and env are copied into the task, but the fixture is captured by pointer. The future
    // must therefore end before the fixture does; as a local of the test body it does, since the
    // destructor of a std::async future waits for its task.
    std::future<CliResult> Start(const std::vector<std::string>& args, const std::string& env = "") const {
        return std::async(std::launch::async, [this, args, env] { return Run(args, env); });
    }

    // Publishes topic until the subscriber's first line for it comes out;
    // a subscriber misses what was sent before it joined.
    static bool Joined(zmq::socket_t& pub, ChildProcess& subscriber, const std::string& topic) {
        // 10'000 / 20 gives 500 attempts, each waiting up to 20 ms for a line, so a tool that
        // never subscribes fails the test after about ten seconds instead of hanging it.
        for (int i = 0; i < kPatienceMs / 20; ++i) {
            // The topic travels as a frame of its own, ahead of the body. Several of these
            // messages may be on their way before the first line is read, which is why NextLine
            // has to skip the leftovers.
            pub.send(zmq::buffer(topic), zmq::send_flags::sndmore);
            pub.send(zmq::str_buffer(R"({"seq": 0})"));
            if (subscriber.ReadLine(20)) return true;
        }
        return false;
    }

    // The next line that is not one of Joined()'s.
    static std::optional<std::string> NextLine(ChildProcess& subscriber, const std::string& joinTopic) {
        // A line is skipped only when it starts with the join message's exact text. A test must
        // not send the join topic with seq 0 and expect to see it here. When no line comes in time
        // the result is empty.
        for (;;) {
            auto line = subscriber.ReadLine(kPatienceMs);
            if (!line || line->find(R"({"topic":")" + joinTopic + R"(","seq":0})") != 0) return line;
        }
    }

    // The order of these members matters: dir refers into temp and so must follow it, and context,
    // declared later, is destroyed before the folder that holds its ipc sockets.
    TempDir temp;
    const fs::path& dir = temp.Path();
    std::string control, events;
    // Its destructor waits until every socket made from it is closed. The tests keep their sockets
    // as locals, which are gone by then.
    zmq::context_t context;
    mutable int m_runs = 0;
};

// Makes a bound socket that can't hang a test: with linger 0 unsent messages don't hold up the end
// of the context, and a receive gives up after kPatienceMs.
zmq::socket_t Bound(zmq::context_t& context, zmq::socket_type type, const std::string& endpoint) {
    zmq::socket_t socket(context, type);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, kPatienceMs);
    socket.bind(endpoint);
    return socket;
}

// A timeout becomes a text that no request equals, so the caller's comparison fails and shows what
// happened instead of waiting on.
std::string Received(zmq::socket_t& socket) {
    zmq::message_t message;
    return socket.recv(message) ? message.to_string() : "(nothing came)";
}

}  // namespace

// The request carries the tool's --timeout, so that the server never begins
// a command the tool has stopped waiting for.
TEST_F(RemoteClientTest, RemoteSendsOneRequestAndExitsAsTheReplySays) {
    // 5000 is what the tool sends when no --timeout is given; the next test passes 200 and expects
    // 200 here.
    const char* const kStatus = R"({"command":"status","deadline_ms":5000})";
    struct Case {
        std::vector<std::string> words;
        const char* request;
        const char* reply;
        int exitCode;
        const char* out;  // the reply as printed, in the server's key order
        std::string err;
    };
    // The exit code follows the reply: "ok" true gives 0, "ok" false gives 1 with the error on
    // stderr, and a reply that is no JSON object with a boolean "ok" gives 2 with nothing on
    // stdout. The words after the options are joined by spaces into one command, so mark, cells
    // and washed arrive as "mark cells washed".
    const Case cases[] = {
        {{"mark", "cells", "washed"}, R"({"command":"mark cells washed","deadline_ms":5000})", R"({"ok": true, "mark": "cells washed"})", 0,
         "{\"ok\":true,\"mark\":\"cells washed\"}\n", ""},
        {{"run"}, R"({"command":"run","deadline_ms":5000})", R"({"ok": false, "error": "no experiment open"})", 1,
         "{\"ok\":false,\"error\":\"no experiment open\"}\n", "vantor4-cli: run: no experiment open\n"},
        {{"status"}, kStatus, "garbage", 2, "",
         "vantor4-cli: the reply from " + control + " is not a JSON object with \"ok\"\n"},
        {{"status"}, kStatus, R"([true])", 2, "", "is not a JSON object"},
        {{"status"}, kStatus, R"({"ok": "yes"})", 2, "", "is not a JSON object"},
    };
    // One reply socket serves every case. Such a socket must receive and send in turn, so each
    // case has to take its request before it replies, and has to reply before the next case
    // begins.
    zmq::socket_t rep = Bound(context, zmq::socket_type::rep, control);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"remote", "--control", control};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // The tool has to run on another thread, because it waits for the reply that this thread
        // is about to send.
        auto result = Start(args);
        EXPECT_EQ(Received(rep), c.request);
        rep.send(zmq::buffer(std::string(c.reply)));
        const CliResult r = result.get();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.reply << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.reply;
        // An err that is empty is found in any text, so for a successful case it is the line count
        // below that shows nothing was printed.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.reply << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exitCode == 0 ? 0 : 1) << c.reply;
    }
}

TEST_F(RemoteClientTest, RemoteGivesUpWhenNoReplyComes) {
    // A server that takes the request and never answers.
    zmq::socket_t rep = Bound(context, zmq::socket_type::rep, control);
    // The request is taken but left unanswered, and rep stays open until the tool has ended. What
    // is tested is thus the wait for a reply and not a missing server.
    auto result = Start({"remote", "--control", control, "--timeout", "200", "status"});
    EXPECT_EQ(Received(rep), R"({"command":"status","deadline_ms":200})");
    const CliResult r = result.get();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vantor4-cli: no reply from " + control +
                         " within 200 ms: is the program running with remote control on?\n");
}

TEST_F(RemoteClientTest, EventsPrintsTopicFirstLinesSkipsGarbageAndStopsOnCtrlC) {
    zmq::socket_t pub = Bound(context, zmq::socket_type::pub, events);
    // exec puts the tool in the shell's place, so the SIGINT sent below reaches the tool itself
    // and Wait returns the tool's own status. The shell is there only to send stderr to a file.
    ChildProcess sub({"/bin/sh", "-c",
                      "exec '" + std::string(VANTOR4_CLI) + "' events --events '" + events + "' 2> '" +
                          (dir / "err").string() + "'"});
    ASSERT_TRUE(Joined(pub, sub, "hb"));

    // Three of the five can't be printed: a body that is not JSON, a body that is an array, and a
    // message of three frames. The last one carries a "topic" of its own, which must give way to
    // the topic frame.
    const std::vector<std::vector<std::string>> messages = {
        {"valve", R"({"run": "r1", "tick": 5, "state": "0x05", "open": [1, 3], "seq": 7})"},
        {"valve", "not json"},
        {"mode", R"([1, 2])"},
        {"mark", "{}", "three frames"},
        {"mode", R"({"mode": "online", "topic": "ignored", "seq": 8})"},
    };
    for (const auto& frames : messages) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Each frame but the last announces another, so the inner list arrives as one message
            // and "three frames" is not taken for a topic.
            pub.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }
    EXPECT_EQ(NextLine(sub, "hb"), R"({"topic":"valve","run":"r1","tick":5,"state":"0x05","open":[1,3],"seq":7})");
    // This line comes directly after the valve line, so the three bad messages between them
    // printed nothing. They have also been counted by now, which makes the total below certain
    // when the signal is sent.
    EXPECT_EQ(NextLine(sub, "hb"), R"({"topic":"mode","mode":"online","seq":8})");

    sub.Signal(SIGINT);
    EXPECT_EQ(sub.Wait(), 0);
    const std::string err = ReadFileText(dir / "err");
    // rfind from position 0 tests that the text starts with this. Only the first bad message is
    // explained, hence the reason that fits "not json"; the others appear in the total alone.
    EXPECT_EQ(err.rfind("vantor4-cli: skipped a message from " + events +
                            " that is not a topic and one JSON object (a body that is not a JSON object); "
                            "any more such are skipped as well\n",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("vantor4-cli: 3 messages skipped in all\n"), std::string::npos) << err;
}

TEST_F(RemoteClientTest, EventsTopicsAreMatchedWhole) {
    zmq::socket_t pub = Bound(context, zmq::socket_type::pub, events);
    ChildProcess sub({VANTOR4_CLI, "events", "--events", events, "--topic", "mode", "--topic", "valve"});
    ASSERT_TRUE(Joined(pub, sub, "mode"));
    // "valves" begins with "valve", so ZeroMQ's own prefix matching lets it through and the tool
    // itself must drop it. The wanted topic is sent last: if any of the three before it were
    // printed, it would be read first and fail the comparison.
    for (const char* topic : {"valves", "run", "hb", "valve"}) {
        pub.send(zmq::buffer(std::string(topic)), zmq::send_flags::sndmore);
        pub.send(zmq::str_buffer(R"({"seq": 1})"));
    }
    EXPECT_EQ(NextLine(sub, "mode"), R"({"topic":"valve","seq":1})");
    sub.Signal(SIGTERM);
    EXPECT_EQ(sub.Wait(), 0);
}

TEST_F(RemoteClientTest, EventsEndsWhenItsReaderGoes) {
    zmq::socket_t pub = Bound(context, zmq::socket_type::pub, events);
    // A process group of its own, so that a tool that does not end can be ended with it.
    ChildProcess pipeline({"setsid", "/bin/bash", "-c",
                           "set -o pipefail; '" + std::string(VANTOR4_CLI) + "' events --events '" + events +
                               "' | sed -u '/stop/q'"});
    // The lines come through sed, whose -u option passes each on at once. Without it they could
    // sit in a buffer and the join would not be noticed.
    ASSERT_TRUE(Joined(pub, pipeline, "hb"));
    // The reader ends at this message, and nothing comes after it: the tool
    // must see its reader gone without a write that fails.
    pub.send(zmq::str_buffer("mark"), zmq::send_flags::sndmore);
    // sed prints the line that matches "stop" before it quits, so this message is still read
    // below.
    pub.send(zmq::str_buffer(R"({"text": "stop"})"));
    EXPECT_NE(NextLine(pipeline, "hb"), std::nullopt);
    siginfo_t info{};
    for (int i = 0; i < kPatienceMs / 20; ++i) {
        // With WNOHANG the call also succeeds when the child has not ended, so a zero si_pid is
        // what tells "still running". WNOWAIT leaves an ended child to be collected, which
        // pipeline.Wait() relies on.
        info.si_pid = 0;
        ::waitid(P_PID, id_t(pipeline.Pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        if (info.si_pid != 0) break;
        std::this_thread::sleep_for(20ms);
    }
    // The negative id signals the whole group, the tool as well as the shell. It has to come
    // before the assertion, which leaves the test when it fails.
    if (info.si_pid == 0) ::kill(-pipeline.Pid(), SIGKILL);
    ASSERT_NE(info.si_pid, 0) << "vantor4-cli events went on after its reader ended";
    // Because of pipefail this is 0 only if the tool ended with 0 too; otherwise sed's status
    // alone would decide.
    EXPECT_EQ(pipeline.Wait(), 0);
}

TEST_F(RemoteClientTest, EndpointsTheClientCannotUseAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // It has the length of a key. Without its first character and with a double quote added it is
    // still 40 long, but the quote is not a Z85 character, so that case tests the alphabet while
    // "short" tests the length.
    const std::string key(40, 'a');
    const Case cases[] = {
        {{"remote", "--control", "tcp://127.0.0.1:5556", "status"},
         "tcp://127.0.0.1:5556 is a tcp:// endpoint: give the server's public key with --server-key"},
        {{"events", "--events", "tcp://127.0.0.1:5556"}, "give the server's public key with --server-key"},
        {{"remote", "--control", "tcp://127.0.0.1:5556", "--server-key", "short", "status"},
         "--server-key is not a public key (40 Z85 characters)"},
        {{"remote", "--control", "tcp://127.0.0.1:5556", "--server-key", key.substr(1) + "\"", "status"},
         "--server-key is not a public key"},
        {{"remote", "--control", "inproc://vantor4", "status"}, "\"inproc://vantor4\" is not an ipc:// or tcp:// endpoint"},
        {{"remote", "--control", control, "--timeout", "0", "status"}, "remote: --timeout"},
        {{"remote", "--control", control}, "remote: CMD is required"},
    };
    for (const Case& c : cases) {
        // No socket is bound in this test, so each refusal has to come from the arguments alone.
        // The configuration folder points into dir, where any keys made by mistake would show up.
        const CliResult r = Run(c.args, "XDG_CONFIG_HOME='" + dir.string() + "'");
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "vantor4")) << "keys made for a command that was refused";
}

TEST_F(RemoteClientTest, CurveClientMakesItsKeysOnceAndShowsThem) {
    // 40 Z85 characters and the terminating null.
    std::array<char, 41> serverPublic{}, serverSecret{};
    ASSERT_EQ(zmq_curve_keypair(serverPublic.data(), serverSecret.data()), 0);
    // The ZeroMQ authentication handler: lets every client in and tells the test the key it showed.
    zmq::socket_t zap = Bound(context, zmq::socket_type::rep, "inproc://zeromq.zap.01");
    // Not made by Bound, since the curve options apply only to a bind that comes after them. It
    // shares its context with zap because an inproc endpoint is reachable only within one context.
    zmq::socket_t rep(context, zmq::socket_type::rep);
    rep.set(zmq::sockopt::linger, 0);
    rep.set(zmq::sockopt::rcvtimeo, kPatienceMs);
    rep.set(zmq::sockopt::curve_server, true);
    rep.set(zmq::sockopt::curve_secretkey, std::string(serverSecret.data()));
    rep.bind("tcp://127.0.0.1:*");
    // The system picks a free port for the "*", so the real address has to be asked for after the
    // bind.
    const std::string endpoint = rep.get(zmq::sockopt::last_endpoint);

    const fs::path folder = dir / "config" / "vantor4";
    const std::string env = "XDG_CONFIG_HOME='" + (dir / "config").string() + "'";
    const std::vector<std::string> args = {"remote", "--control", endpoint, "--server-key", serverPublic.data(), "status"};
    // The client's key as the server saw it.
    auto serve = [&] {
        std::vector<zmq::message_t> request;
        if (!zmq::recv_multipart(zap, std::back_inserter(request)) || request.size() < 7) return std::string();
        std::array<char, 41> shown{};
        // For curve the seventh frame is the client's public key as 32 raw bytes. Z85 turns 4
        // bytes into 5 characters, so 32 become 40 and fill shown together with the null.
        zmq_z85_encode(shown.data(), request[6].data<std::uint8_t>(), request[6].size());
        // The version and the request id must be those of the request, or the answer is not
        // accepted as belonging to it.
        const std::array<std::string, 6> reply = {request[0].to_string(), request[1].to_string(), "200", "OK", "", ""};
        for (std::size_t i = 0; i < reply.size(); ++i) {
            zap.send(zmq::buffer(reply[i]), i + 1 < reply.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
        EXPECT_EQ(Received(rep), R"({"command":"status","deadline_ms":5000})");
        rep.send(zmq::str_buffer(R"({"ok": true})"));
        return std::string(shown.data());
    };

    auto first = Start(args, env);
    const std::string shown = serve();
    const CliResult made = first.get();
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "{\"ok\":true}\n");
    // The key on disk must be the one that was used on the wire, followed by a line end.
    EXPECT_EQ(ReadFileText(folder / "remote.pub"), shown + "\n");
    EXPECT_NE(made.err.find("made this computer's key pair; the server lets it in once its remote-clients file "
                            "lists the public key " + shown),
              std::string::npos)
        << made.err;
    EXPECT_EQ(fs::status(folder / "remote.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The second run must find the stored pair: the server sees the same key, and the notice about
    // new keys is gone from stderr.
    auto again = Start(args, env);
    EXPECT_EQ(serve(), shown);
    const CliResult reused = again.get();
    EXPECT_EQ(reused.exitCode, 0) << reused.err;
    EXPECT_EQ(reused.err, "");

    // This turns mode 0600 into 0644. The tool refuses before it connects, so a plain Run is
    // enough and nobody has to serve.
    fs::permissions(folder / "remote.key", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const CliResult refused = Run(args, env);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("remote.key may be read by other users (its mode must be 0600"), std::string::npos)
        << refused.err;
}

TEST(ClientKeys, KeyFilesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> arrange;
        const char* says;
    };
    // The mode is set explicitly, since the one a new file gets depends on the umask and the
    // loader judges the secret key file by it.
    auto write = [](const fs::path& file, const std::string& text, fs::perms perms) {
        std::ofstream(file) << text;
        fs::permissions(file, perms);
    };
    const auto secretOnly = fs::perms::owner_read | fs::perms::owner_write;
    const auto everyone = secretOnly | fs::perms::group_read | fs::perms::others_read;
    std::array<char, 41> otherPublic{}, otherSecret{};
    ASSERT_EQ(zmq_curve_keypair(otherPublic.data(), otherSecret.data()), 0);
    const Case cases[] = {
        {"a public key without its secret key", [&](const fs::path& f) { write(f / "remote.pub", otherPublic.data(), everyone); },
         "remote.pub has no secret key beside it"},
        {"a secret key file that holds no key", [&](const fs::path& f) { write(f / "remote.key", "secret\n", secretOnly); },
         "remote.key does not hold a key (40 Z85 characters)"},
        {"a public key of another pair",
         [&](const fs::path& f) {
             // A genuine pair is made first and its public half then overwritten, so both files
             // are well formed and only the match between them is wrong. A failed assertion leaves
             // just this lambda.
             std::string error;
             ASSERT_TRUE(LoadOrMakeClientKeys(f, error)) << error;
             write(f / "remote.pub", otherPublic.data(), everyone);
         },
         "remote.pub is not the public key of"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, or the files of one would decide the outcome of the next.
        TempDir temp;
        c.arrange(temp.Path());
        std::string error;
        EXPECT_FALSE(LoadOrMakeClientKeys(temp.Path(), error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }

    TempDir temp;  // a pair made by hand, the public key without a line end, is taken as it is
    write(temp / "remote.key", std::string(otherSecret.data()) + "\n", secretOnly);
    write(temp / "remote.pub", otherPublic.data(), everyone);
    std::string error;
    const auto keys = LoadOrMakeClientKeys(temp.Path(), error);
    ASSERT_TRUE(keys) << error;
    EXPECT_EQ(keys->publicKey, otherPublic.data());
    EXPECT_EQ(keys->secretKey, otherSecret.data());
    // Tells a pair that was loaded from one that was just generated.
    EXPECT_FALSE(keys->made);
}

// A server that will not let the client in says so through the handshake
// only; events reports it and ends instead of waiting for ever.
TEST_F(RemoteClientTest, EventsOverTcpEndsWhenTheServerRefusesIt) {
    std::array<char, 41> serverPublic{}, serverSecret{}, otherPublic{}, otherSecret{};
    ASSERT_EQ(zmq_curve_keypair(serverPublic.data(), serverSecret.data()), 0);
    ASSERT_EQ(zmq_curve_keypair(otherPublic.data(), otherSecret.data()), 0);
    // The ZeroMQ authentication handler: lets no client in.
    zmq::socket_t zap = Bound(context, zmq::socket_type::rep, "inproc://zeromq.zap.01");
    // Shorter than Bound's ten seconds, so the thread looks at done about every 50 ms and the join
    // at the end is quick.
    zap.set(zmq::sockopt::rcvtimeo, 50);
    std::atomic<bool> done{false};
    // From here on only this thread uses zap, as a ZeroMQ socket must not be used by two threads
    // at once. Each request is answered with 400, the status that the first case expects in the
    // tool's message.
    std::thread refuser([&] {
        while (!done) {
            std::vector<zmq::message_t> request;
            if (!zmq::recv_multipart(zap, std::back_inserter(request)) || request.size() < 2) continue;
            const std::array<std::string, 6> reply = {request[0].to_string(), request[1].to_string(), "400",
                                                      "not listed", "", ""};
            for (std::size_t i = 0; i < reply.size(); ++i) {
                zap.send(zmq::buffer(reply[i]), i + 1 < reply.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
            }
        }
    });
    zmq::socket_t pub(context, zmq::socket_type::pub);
    pub.set(zmq::sockopt::linger, 0);
    pub.set(zmq::sockopt::curve_server, true);
    pub.set(zmq::sockopt::curve_secretkey, std::string(serverSecret.data()));
    pub.bind("tcp://127.0.0.1:*");
    const std::string endpoint = pub.get(zmq::sockopt::last_endpoint);
    const std::string env = "XDG_CONFIG_HOME='" + (dir / "config").string() + "'";

    // With the right server key the handshake gets as far as the authentication handler and is
    // refused with a status. With another key the server can't open the client's handshake at all,
    // so the client sees only connections that end.
    const struct {
        const char* serverKey;
        std::string why;
    } cases[] = {
        {serverPublic.data(), "the server at " + endpoint + " refused this computer's public key (status 400): "
                              "list it in the server's remote-clients file"},
        {otherPublic.data(), "the server at " + endpoint +
                             " ends every connection in its handshake: is --server-key the server's public key?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // timeout ends a tool that would wait for ever and then exits with 124, which fails the
        // check for 2. env is needed because timeout takes a command and not a shell assignment.
        const CliResult result =
            Run({"events", "--events", endpoint, "--server-key", c.serverKey}, "timeout 20 env " + env);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    }
    // The thread must be told and joined on every way out, since destroying a joinable std::thread
    // ends the program. That is why the code after its start uses EXPECT and not ASSERT.
    done = true;
    refuser.join();
}

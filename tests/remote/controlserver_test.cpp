/*
 * Runs a control server against real ZeroMQ sockets and checks its replies, its time limits, its
 * log of recent requests and its claim on an endpoint. A request reaches the handler given to
 * Bind, which either answers at once or hands back a function for the owner's thread, reached
 * through the dispatcher. The fixture can hold that thread inside one command, which lets the
 * tests see what happens to those waiting behind it. The endpoint tests need no owner's thread, as
 * their handler answers everything at once.
 */
#include "remote/controlserver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>

#include "remote/eventpublisher.h"
#include "remoteclients.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

EndpointAccess IpcAccess(const fs::path& path) {
    EndpointAccess access;
    access.endpoint = "ipc://" + path.string();
    return access;
}

// A server whose commands are carried out by an owner thread, answering
// with the command they were given and keeping them; status is answered on
// the socket's thread. "open /slow" holds the owner until Release.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(std::chrono::seconds(1)); }
    // A test that stops early may leave the owner's thread waiting in CarryOut; it has to be let
    // go before the members are destroyed.
    void TearDown() override { Release(); }

    void StartServer(std::chrono::milliseconds deadline) {
        // The old server goes first, since it holds the same endpoint and a second bind there
        // would be refused.
        m_server.reset();
        std::string error;
        m_server = CControlServer::Bind(
            IpcAccess(m_folder / "control"),
            [this](const RemoteCommand& c) -> ControlAction {
                // A ControlAction holds a ready reply or a function to run later; status fills the
                // first, the other verbs the second.
                if (c.verb == RemoteVerb::Status) return {json{{"ok", true}, {"at", "once"}}, {}};
                // The command is captured by value because the function runs later, on another
                // thread.
                return {{}, [this, c] { return CarryOut(c); }};
            },
            m_dispatcher, deadline, error);
        ASSERT_TRUE(m_server) << error;
    }
    // Runs on the owner's thread. A test can send "/slow" once only: a promise takes one value and
    // gives out one future.
    json CarryOut(const RemoteCommand& c) {
        if (c.argument == "/slow") {
            m_begun.set_value();
            m_release.get_future().wait();
        }
        {
            // The command is recorded before the throw below and before any reply, so a client
            // that has its answer can count on finding it in Handled. The lock guards against the
            // test's thread reading the list meanwhile.
            const std::lock_guard lock(m_mutex);
            m_handled.push_back(c);
        }
        if (c.verb == RemoteVerb::Stop) throw std::runtime_error("the controller is gone");
        return json{{"ok", true}, {"argument", c.argument}, {"mode", c.mode}};
    }
    // Holds the owner's thread in "open /slow" until Release.
    void HoldTheOwner(zmq::socket_t& client) {
        // The reply is left unread, and a REQ socket cannot send again before it has received; the
        // caller collects it after Release.
        client.send(zmq::str_buffer("open /slow"), zmq::send_flags::none);
        m_begun.get_future().wait();
    }
    // Both a test and TearDown may call this; the exchange lets only the first set the promise, as
    // a second set_value would throw.
    void Release() {
        if (!m_released.exchange(true)) m_release.set_value();
    }

    std::vector<RemoteCommand> Handled() {
        // Hands out a copy, so the caller can walk it while the owner's thread goes on adding.
        const std::lock_guard lock(m_mutex);
        return m_handled;
    }
    zmq::socket_t Client(zmq::socket_type type = zmq::socket_type::req) {
        return ConnectClient(m_context, type, m_server->Endpoint());
    }

    TempDir m_folder;
    zmq::context_t m_context;
    CRemoteDispatcher m_dispatcher{[] {}};
    std::promise<void> m_begun;
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
    std::mutex m_mutex;
    std::vector<RemoteCommand> m_handled;
    OwnerThread<CRemoteDispatcher> m_owner{m_dispatcher};
    // Members are destroyed in reverse order: the server first, then the owner's thread, and only
    // then the dispatcher, mutex and promises that those two use.
    std::unique_ptr<CControlServer> m_server;
};

// The JSON library keeps object keys sorted, so the text has "error" before "ok" whatever the
// order here; the literal replies in the tests follow the same order.
std::string Refused(const std::string& error) {
    return json{{"ok", false}, {"error", error}}.dump();
}

const std::string kMarkOnOneLine =
    "mark: the text has control characters (a tab, a line break or another): a mark is one line";

TEST_F(ControlServerTest, CommandsGoToTheHandlerAndBadRequestsAreRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string request;
        std::string reply;
        // Whether the command gets as far as CarryOut. Status does not, though it succeeds,
        // because the handler answers it itself.
        bool handled;
    };
    const Case cases[] = {
        {"a command answered at once", "status", R"({"at":"once","ok":true})", false},
        {"an argument", " mark  wash-in starts\n",
         R"({"argument":"wash-in starts","mode":-1,"ok":true})", true},
        {"a command in JSON", R"({"command": "mode online", "deadline_ms": 5000})",
         R"({"argument":"","mode":1,"ok":true})", true},
        {"a handler that fails", "stop", Refused("the controller is gone"), true},
        {"garbage", "$%^ 12", Refused("unknown command \"$%^\""), false},
        {"not UTF-8", "open /data/\xff\xfe.kdx", Refused("command is not UTF-8 text"), false},
        {"control characters", "mark a\x01z", Refused(kMarkOnOneLine), false},
        {"a mark of two lines", "mark washed\nin", Refused(kMarkOnOneLine), false},
        {"nothing", "", Refused("empty command"), false},
        {"5 MiB", std::string(5 * 1024 * 1024, 'x'),
         Refused("command too long: 5242880 bytes, at most 65536"), false},
        {"an unknown mode", "mode turbo",
         Refused("unknown mode \"turbo\": manual, online, offline or hostmanual"), false},
        {"a malformed object", R"({"command": "run", "deadline_ms": -1})",
         Refused("\"deadline_ms\" must be a positive integer of at most 86400000"), false},
    };
    zmq::socket_t client = Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted afresh for each case; Ask returns with the reply, by which time a handled
        // command is already recorded.
        const std::size_t before = Handled().size();
        EXPECT_EQ(Ask(client, c.request), c.reply);
        EXPECT_EQ(Handled().size(), before + (c.handled ? 1 : 0));
    }
    // The outer blanks, the doubled space after the verb and the line break are gone. Status came
    // earlier but was not recorded, so this is entry 0.
    EXPECT_EQ(Handled().at(0).argument, "wash-in starts");

    // A request of several parts is refused whole; the socket serves on.
    client.send(zmq::str_buffer("status"), zmq::send_flags::sndmore);
    client.send(zmq::str_buffer("run"), zmq::send_flags::none);
    zmq::message_t reply;
    ASSERT_TRUE(client.recv(reply));
    EXPECT_EQ(reply.to_string(), Refused("a command is one message part, not 2"));
    // The refusal is a single part too, and having read it whole the REQ client may ask again.
    EXPECT_FALSE(client.get(zmq::sockopt::rcvmore));
    EXPECT_EQ(Ask(client, "mark still here"), R"({"argument":"still here","mode":-1,"ok":true})");
}

// The owner's thread held up by a long command: status still answers, and
// what the owner has not begun within the client's time (deadline_ms) or the
// server's own is answered busy and never carried out, even once the owner is back.
TEST_F(ControlServerTest, WhatTheOwnerDoesNotBeginInTimeIsAnsweredBusyAndNeverCarriedOut) {
    // Replaces the one-second server of SetUp, so that the busy replies come quickly.
    StartServer(std::chrono::milliseconds(100));
    zmq::socket_t slow = Client();
    // Returns once the command has begun. The limit is on beginning, so this one is not dropped
    // however long it then takes.
    HoldTheOwner(slow);

    zmq::socket_t client = Client();
    EXPECT_EQ(Ask(client, "status"), R"({"at":"once","ok":true})");
    // The client's 30 ms are shorter than the server's 100 and decide; the next request names no
    // time and gets the server's.
    EXPECT_EQ(Ask(client, R"({"command": "mode online", "deadline_ms": 30})"),
              Refused("busy: the program did not begin the command within 30 ms of its receipt; "
                      "it was not carried out"));
    EXPECT_EQ(Ask(client, "run"), Refused("busy: the program did not begin the command within 100 ms of its "
                                          "receipt; it was not carried out"));
    // A DEALER client's requests are each answered, late ones busy as well.
    zmq::socket_t dealer = Client(zmq::socket_type::dealer);
    // Unlike REQ, a DEALER socket may send a second request before the first is answered, but it
    // has to send the empty delimiter part itself.
    for (const char* request : {"pause", "mark late"}) {
        dealer.send(zmq::message_t(), zmq::send_flags::sndmore);
        dealer.send(zmq::buffer(std::string(request)), zmq::send_flags::none);
    }
    for (int i = 0; i < 2; ++i) {
        zmq::message_t delimiter, body;
        ASSERT_TRUE(dealer.recv(delimiter));
        ASSERT_TRUE(delimiter.empty() && delimiter.more());
        ASSERT_TRUE(dealer.recv(body));
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(body.to_string().rfind(R"({"error":"busy: )", 0), 0u) << body.to_string();
    }

    Release();
    zmq::message_t reply;
    ASSERT_TRUE(slow.recv(reply));
    EXPECT_EQ(reply.to_string(), R"({"argument":"/slow","mode":-1,"ok":true})");
    // The owner, back, carries out what comes now and nothing of what was dropped.
    EXPECT_EQ(Ask(client, R"({"command": "estimate", "deadline_ms": 5000})"), R"({"argument":"","mode":-1,"ok":true})");
    std::vector<RemoteVerb> handled;
    for (const RemoteCommand& c : Handled()) handled.push_back(c.verb);
    // Mode, run, pause and the late mark are absent: being answered busy also took them out of the
    // owner's queue.
    EXPECT_EQ(handled, (std::vector<RemoteVerb>{RemoteVerb::Open, RemoteVerb::Estimate}));
}

TEST_F(ControlServerTest, ClientsThatNeverReadHoldUpNoOne) {
    // One asks and never reads its reply; one pours in requests on a DEALER
    // socket and reads nothing.
    zmq::socket_t silent = Client();
    silent.send(zmq::str_buffer("status"), zmq::send_flags::none);
    // Made here and not by Client because the receive limit counts only for connections made after
    // it is set.
    zmq::socket_t flood(m_context, zmq::socket_type::dealer);
    // Closing discards whatever is still unsent, so ending the context does not wait for it.
    flood.set(zmq::sockopt::linger, 0);
    // Its replies pile up unread on its side: libzmq 4.3.4 aborts when a
    // socket closes while a peer's connection stalled in the middle of a
    // message (src/session_base.cpp:260), which is not what this test is about.
    flood.set(zmq::sockopt::rcvhwm, 0);
    flood.connect(m_server->Endpoint());
    for (int i = 0; i < 5000; ++i) {
        flood.send(zmq::message_t(),
                   zmq::send_flags::sndmore);  // the empty delimiter a REQ would send
        flood.send(zmq::str_buffer("status"), zmq::send_flags::none);
    }

    zmq::socket_t client = Client();
    // This command needs the owner's thread as well, so the reply shows that both the socket and
    // the owner still serve.
    EXPECT_EQ(Ask(client, "mark still here"), R"({"argument":"still here","mode":-1,"ok":true})");
}

TEST_F(ControlServerTest, TheLastTwentyRequestsAreKeptShortenedAndPrintable) {
    zmq::socket_t client = Client();
    // With the four below, 28 requests are sent and the first 8 fall out. Notes 9 to 24 fill
    // entries 0 to 15, the four others 16 to 19.
    for (int i = 1; i <= 24; ++i) Ask(client, "mark note " + std::to_string(i));
    Ask(client, "mark tab\there, bell\a");
    Ask(client, "mark " + std::string(300, 'y'));
    Ask(client, "mark caf\xc3\xa9" + std::string(189, 'e') +
                    "\xc3\xa9");  // the last character crosses 200 bytes
    Ask(client, "\xff\xfe open");

    const std::vector<RemoteLogEntry> recent = m_server->RecentCommands();
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front().request, "mark note 9");
    EXPECT_EQ(recent.front().reply, R"({"argument":"note 9","mode":-1,"ok":true})");
    EXPECT_EQ(recent[16].request, "mark tab?here, bell?");
    EXPECT_EQ(recent[16].reply, Refused(kMarkOnOneLine));
    // The cut is at 200 bytes: 5 for "mark " and 195 of the 300 letters.
    EXPECT_EQ(recent[17].request, "mark " + std::string(195, 'y'));
    // Here 8 + 2 + 189 bytes make 199, and the final two-byte character would end at 201; it is
    // dropped whole, not split.
    EXPECT_EQ(recent[18].request, "mark caf\xc3\xa9" + std::string(189, 'e'));
    // Each byte that is not UTF-8 becomes one question mark.
    EXPECT_EQ(recent[19].request, "?? open");
    EXPECT_EQ(recent[19].reply, Refused("command is not UTF-8 text"));
    EXPECT_LE(recent.front().when, recent.back().when);
}

// Binds a raw Unix-domain listener at path, as another program would.
int ListenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field is copied, and the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it; closing leaves the socket's file in place.
    return fd;
}

// Answers every command at once with {"ok": true}.
std::unique_ptr<CControlServer> BindAnswering(const EndpointAccess& access, std::string& error) {
    // Static, so that it outlives the servers returned. No function is ever handed back for an
    // owner to run, hence nobody serves it.
    static CRemoteDispatcher nobody([] {});
    return CControlServer::Bind(
        access, [](const RemoteCommand&) { return ControlAction{json{{"ok", true}}, {}}; }, nobody,
        std::chrono::seconds(1), error);
}

TEST(ControlEndpointTest, AnEndpointInUseIsNeverTakenButAStaleOneIs) {
    TempDir folder;
    std::string error;
    const EndpointAccess control = IpcAccess(folder / "control");
    auto first = BindAnswering(control, error);
    ASSERT_TRUE(first) << error;

    EXPECT_EQ(BindAnswering(control, error), nullptr);
    EXPECT_EQ(error, control.endpoint + " is in use by another program");
    // The publisher obeys the same rule as the server, with the same message.
    EXPECT_EQ(CEventPublisher::Bind(control, error), nullptr);
    EXPECT_EQ(error, control.endpoint + " is in use by another program");
    zmq::context_t context;
    zmq::socket_t client = ConnectClient(context, zmq::socket_type::req, control.endpoint);
    EXPECT_EQ(Ask(client, "status"), R"({"ok":true})") << "the first program keeps its endpoint";
    first.reset();
    EXPECT_FALSE(fs::exists(folder / "control")) << "its file goes with it";
    // The server made here is a temporary and gives the endpoint up again at once.
    EXPECT_TRUE(BindAnswering(control, error)) << error;

    // Another program's listener, and the file a program that ended left behind.
    const fs::path theirs = folder / "theirs";
    const int listener = ListenAt(theirs);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(CEventPublisher::Bind(IpcAccess(theirs), error), nullptr);
    EXPECT_EQ(error, "ipc://" + theirs.string() + " is in use by another program");
    ::close(listener);
    // The listener is closed but its file is still there; with nobody behind it, the file no
    // longer blocks the bind.
    auto publisher = CEventPublisher::Bind(IpcAccess(theirs), error);
    EXPECT_TRUE(publisher) << error;

    // A file that is not a socket is not removed to make room.
    const fs::path notes = folder / "notes.txt";
    // Used merely to write one line of text; the line break it adds shows in the comparison below.
    WriteAllowList(notes, {"keep me"});
    EXPECT_EQ(BindAnswering(IpcAccess(notes), error), nullptr);
    EXPECT_EQ(error,
              "ipc://" + notes.string() + ": " + notes.string() + " exists and is not a socket");
    EXPECT_EQ(ReadFileText(notes), "keep me\n");

    // The folder "no" does not exist. Only the start of the message is compared, since the rest
    // gives the reason.
    EXPECT_EQ(BindAnswering(IpcAccess(folder / "no" / "control"), error), nullptr);
    EXPECT_EQ(
        error.rfind("cannot listen on ipc://" + (folder / "no" / "control").string() + ": ", 0), 0u)
        << error;
}

TEST(ControlEndpointTest, ATcpPortInUseIsRefused) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picks a free one, which getsockname then reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    EndpointAccess access;
    access.endpoint = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    access.curve = true;
    // A key is 40 characters of Z85 text and a terminating zero. The pair is a real one, so that
    // the port is what the bind fails on.
    std::array<char, 41> publicKey{};
    std::array<char, 41> secretKey{};
    zmq_curve_keypair(publicKey.data(), secretKey.data());
    access.publicKey = publicKey.data();
    access.secretKey = secretKey.data();
    std::string error;
    EXPECT_EQ(BindAnswering(access, error), nullptr);
    EXPECT_EQ(error, access.endpoint + " is in use by another program");
    ::close(listener);
}

}  // namespace

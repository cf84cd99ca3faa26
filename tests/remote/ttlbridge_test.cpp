/*
 * Runs a CTtlBridge against ZeroMQ sockets played by the test and checks which valve changes
 * arrive, in what order, and what the bridge says of its own health. A test passes changes to
 * LinesChanged; the bridge sends them as text requests, one at a time, and its callbacks fill
 * Collected and HealthLog, which the test reads or waits on. Peer leaves the moment of answering
 * to the test, while SlowPeer answers on its own thread after a fixed delay. The bridge is
 * declared after the collectors its callbacks write to, so it is destroyed before them.
 */
#include "remote/ttlbridge.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "remoteclients.h"
#include "tempdir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = TtlBridgeHealth::State;

// What the bridge gave one of its callbacks, on its thread.
template <typename T>
class Collected {
public:
    // The returned function holds a bare this, so the collector has to outlive whoever was given
    // it.
    std::function<void(const T&)> Collect() {
        return [this](const T& item) {
            {
                const std::lock_guard lock(m_mutex);
                m_items.push_back(item);
            }
            m_changed.notify_all();
        };
    }
    std::vector<T> Items() {
        const std::lock_guard lock(m_mutex);
        return m_items;
    }
    // Waits until done holds of what was collected, at most kReplyBound.
    bool WaitUntil(const std::function<bool(const std::vector<T>&)>& done) {
        // done runs with m_mutex held, so it has to judge by the vector it is given: calling
        // Items() from it would lock the same mutex twice. It is also checked before the first
        // wait, so items already there count.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kReplyBound, [&] { return done(m_items); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_items;
};

using Told = Collected<std::string>;

struct HealthReport {
    TtlBridgeHealth health;
    Clock::time_point when;
};

class HealthLog : public Collected<HealthReport> {
public:
    std::function<void(const TtlBridgeHealth&)> Callback() {
        return [collect = Collect()](const TtlBridgeHealth& health) {
            collect({health, Clock::now()});
        };
    }
    // Judges the newest report only: a state left again before the waiter woke is missed. States()
    // keeps the whole sequence.
    bool WaitForState(State state) {
        return WaitUntil([state](const std::vector<HealthReport>& reports) {
            return !reports.empty() && reports.back().health.state == state;
        });
    }
    // One name per report, not per change of state: a report that only brings a new drop count
    // repeats the name before it.
    std::vector<std::string> States() {
        std::vector<std::string> names;
        for (const HealthReport& report : Items()) {
            names.push_back(TtlBridgeStateName(report.health.state));
        }
        return names;
    }
};

// The acquisition program's end: a ROUTER socket, so that the test sees
// every request, from which REQ socket it came, and answers when it likes.
class Peer {
public:
    explicit Peer(const std::string& endpoint,
                  std::chrono::milliseconds receiveTimeout = kReplyBound)
        : m_socket(m_context, zmq::socket_type::router) {
        // With linger 0, closing drops answers still unsent instead of waiting for them to go.
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.set(zmq::sockopt::rcvtimeo, static_cast<int>(receiveTimeout.count()));
        m_socket.bind(endpoint);
    }
    struct Request {
        std::string from;  // the REQ socket's routing id
        std::string text;  // empty: nothing came in time
    };
    // A request is three frames: the routing id the ROUTER puts in front, the empty delimiter of
    // the REQ socket, and the text. On a timeout the first recv gives no value and the rest are
    // not tried.
    Request Receive() {
        zmq::message_t from;
        zmq::message_t delimiter;
        zmq::message_t text;
        if (!m_socket.recv(from) || !m_socket.recv(delimiter) || !m_socket.recv(text)) return {};
        return {from.to_string(), text.to_string()};
    }
    // Sends the same envelope back: the ROUTER uses the id to pick the socket, and a REQ socket
    // takes a reply only behind the empty frame. An id that is not connected, such as the empty
    // one of a timed-out Receive, makes the ROUTER drop the message without an error.
    void Answer(const Request& request) {
        m_socket.send(zmq::buffer(request.from), zmq::send_flags::sndmore);
        m_socket.send(zmq::message_t(), zmq::send_flags::sndmore);
        m_socket.send(zmq::str_buffer("OK"), zmq::send_flags::none);
    }
    std::string ReceiveAndAnswer() {
        const Request request = Receive();
        Answer(request);
        return request.text;
    }

private:
    // Declared before the socket and so destroyed after it: ending a context waits until its
    // sockets are closed.
    zmq::context_t m_context;
    zmq::socket_t m_socket;
};

// A peer that answers each request delay after it came, on a thread of its
// own, and notes when each came.
class SlowPeer {
public:
    struct Receipt {
        std::string text;
        Clock::time_point when;
    };

    // The 10 ms receive timeout brings Serve back to m_stopping often; with kReplyBound the
    // destructor could wait that long for the thread.
    SlowPeer(const std::string& endpoint, std::chrono::milliseconds delay)
        : m_peer(endpoint, 10ms), m_delay(delay), m_thread(&SlowPeer::Serve, this) {}
    // Serve uses the other members, so it has to end before they go. With a request in hand the
    // join also waits out the delay.
    ~SlowPeer() {
        m_stopping = true;
        m_thread.join();
    }
    std::vector<Receipt> Received() {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool WaitForReceived(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kReplyBound, [&] { return m_received.size() >= count; });
    }
    // True at once if nothing has come yet, so call it after WaitForReceived: Serve records a
    // request and sets m_outstanding under one lock, so a request seen there is known here.
    bool WaitAnswered() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kReplyBound, [&] { return !m_outstanding; });
    }
    // Waits until every request has been answered and none came for quiet.
    bool WaitQuiet(std::chrono::milliseconds quiet) {
        std::unique_lock lock(m_mutex);
        const Clock::time_point giveUp = Clock::now() + kReplyBound;
        // The deadline moves with each request and answer, so it is worked out anew at every wake.
        // With quiet at 70 ms and an answer at 100 ms this sleeps until 170 ms; a request at 150
        // ms wakes it, and it then waits for the answer, at most until giveUp.
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (!m_outstanding && now - m_lastActivity >= quiet) return true;
            if (now >= giveUp) return false;
            m_changed.wait_until(lock, m_outstanding ? giveUp : std::min(giveUp, m_lastActivity + quiet));
        }
    }

private:
    void Serve() {
        while (!m_stopping) {
            const Peer::Request request = m_peer.Receive();
            if (request.text.empty()) continue;
            const Clock::time_point came = Clock::now();
            {
                const std::lock_guard lock(m_mutex);
                m_received.push_back({request.text, came});
                m_outstanding = true;
                m_lastActivity = came;
            }
            m_changed.notify_all();
            std::this_thread::sleep_until(came + m_delay);
            m_peer.Answer(request);
            {
                const std::lock_guard lock(m_mutex);
                m_outstanding = false;
                m_lastActivity = Clock::now();
            }
            m_changed.notify_all();
        }
    }

    Peer m_peer;
    const std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Receipt> m_received;
    bool m_outstanding = false;
    Clock::time_point m_lastActivity = Clock::now();
    std::atomic<bool> m_stopping = false;
    // Last member, so that everything Serve touches is built before the thread starts.
    std::thread m_thread;
};

std::string IpcEndpoint(const TempDir& folder) {
    return "ipc://" + (folder / "acquisition").string();
}

TEST(TtlBridgeTest, EachLineToldIsOneEventInLineOrderAndAfterAConnectAllEightAre) {
    TempDir folder;
    const std::string endpoint = IpcEndpoint(folder);
    Peer peer(endpoint);
    Told told;
    HealthLog health;
    CTtlBridge bridge(endpoint, told.Collect(), health.Callback());
    EXPECT_EQ(bridge.Endpoint(), endpoint);
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: sends valve changes to " + endpoint + "; none answered yet");
    EXPECT_EQ(bridge.Health().state, State::Ok) << "nothing known against the peer yet";

    struct Step {
        std::uint8_t lines;
        std::uint8_t state;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {0x05, 0x05, {"TTL Line=1 State=1", "TTL Line=3 State=1"}},
        {0x00, 0x05, {}},  // no line changed: nothing sent
        {0x81, 0x84, {"TTL Line=1 State=0", "TTL Line=8 State=1"}},
        {0xFF, 0x84,  // after a connect
         {"TTL Line=1 State=0", "TTL Line=2 State=0", "TTL Line=3 State=1", "TTL Line=4 State=0",
          "TTL Line=5 State=0", "TTL Line=6 State=0", "TTL Line=7 State=0", "TTL Line=8 State=1"}},
    };
    for (const Step& step : steps) {
        bridge.LinesChanged(step.lines, step.state);
        for (const std::string& expected : step.expected) {
            EXPECT_EQ(peer.ReceiveAndAnswer(), expected);
        }
    }
    // The next change goes out only once the last answer is in.
    bridge.LinesChanged(0x02, 0x86);
    // Its arrival shows that the bridge has taken in the answer before it, so status and health
    // can be read without waiting.
    EXPECT_EQ(peer.Receive().text, "TTL Line=2 State=1");
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: " + endpoint + " answered the last valve change");
    EXPECT_EQ(bridge.Health().state, State::Ok);
    EXPECT_EQ(bridge.Health().dropped, 0u);
    EXPECT_EQ(told.Items(), std::vector<std::string>{});
    EXPECT_EQ(health.States(), std::vector<std::string>{}) << "ok all along";
}

// While one message waits for its answer, a line changes and changes back.
TEST(TtlBridgeTest, ALinesLatestStateReplacesItsPendingOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> answered;  // told before, each answered
        std::pair<std::uint8_t, std::uint8_t> inFlight;               // received, answered last
        std::vector<std::pair<std::uint8_t, std::uint8_t>> meanwhile;
        std::vector<std::string> expected;  // after the one in flight
    };
    const Case cases[] = {
        {"a line never told: its final state goes",
         {},
         {0x02, 0x02},
         {{0x01, 0x03}, {0x01, 0x02}},
         {"TTL Line=1 State=0"}},
        {"back to what the peer was told: nothing goes",
         {{0x01, 0x01}, {0x01, 0x00}},
         {0x02, 0x02},
         {{0x01, 0x03}, {0x01, 0x02}},
         {}},
        {"the line in flight closes and opens again: nothing goes",
         {},
         {0x01, 0x01},
         {{0x01, 0x00}, {0x01, 0x01}},
         {}},
        {"back, then changed once more: the last state goes once",
         {{0x01, 0x00}},
         {0x02, 0x02},
         {{0x01, 0x03}, {0x01, 0x02}, {0x01, 0x03}},
         {"TTL Line=1 State=1"}},
        {"a replaced change goes after those that happened before it",
         {},
         {0x02, 0x02},
         {{0x04, 0x06}, {0x01, 0x07}, {0x04, 0x03}},
         {"TTL Line=1 State=1", "TTL Line=3 State=0"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir folder;
        const std::string endpoint = IpcEndpoint(folder);
        Peer peer(endpoint);
        Told told;
        CTtlBridge bridge(endpoint, told.Collect());
        for (const auto& [lines, state] : test.answered) {
            bridge.LinesChanged(lines, state);
            for (int line = 0; line < 8; ++line) {
                // One message goes per bit in lines, and each needs its answer before the next can
                // go.
                if ((lines >> line) & 1) peer.ReceiveAndAnswer();
            }
        }
        bridge.LinesChanged(test.inFlight.first, test.inFlight.second);
        // Waiting for the request makes sure it has left the bridge, so the changes that follow
        // have to queue behind it.
        const Peer::Request inFlight = peer.Receive();
        ASSERT_FALSE(inFlight.text.empty());
        for (const auto& [lines, state] : test.meanwhile) bridge.LinesChanged(lines, state);
        bridge.LinesChanged(0x80, 0x80);  // the last of the case: line 8 opens
        peer.Answer(inFlight);

        std::vector<std::string> received;
        for (std::string text; (text = peer.ReceiveAndAnswer()) != "TTL Line=8 State=1";) {
            // Empty means the receive timed out; without this check a missing marker would keep
            // the loop going.
            ASSERT_FALSE(text.empty());
            received.push_back(text);
        }
        EXPECT_EQ(received, test.expected);
        EXPECT_EQ(bridge.Health().dropped, 0u) << "a replaced change is not a dropped one";
    }
}

struct Made {
    int line;  // 0-7
    bool high;
    Clock::time_point when;
};

// The change a message tells: the last one of its line and state made
// before it came; -1: none.
std::ptrdiff_t ChangeTold(const std::vector<Made>& made, const SlowPeer::Receipt& receipt) {
    int line = 0;
    int high = 0;
    if (std::sscanf(receipt.text.c_str(), "TTL Line=%d State=%d", &line, &high) != 2) return -1;
    for (auto index = static_cast<std::ptrdiff_t>(made.size()) - 1; index >= 0; --index) {
        const Made& change = made[static_cast<std::size_t>(index)];
        if (change.line == line - 1 && change.high == (high == 1) && change.when <= receipt.when) {
            return index;
        }
    }
    return -1;
}

TEST(TtlBridgeTest, ASlowPeerGetsChangesInOrderNoneLateAndTheDropsAreCounted) {
    // The peer answers after 160 ms, four times staleAfter, so changes go stale meanwhile and its
    // answers are past slowAfter. The 5 s of silentAfter keep the state at slow, which the status
    // text at the end needs.
    const TtlBridgeTimings timings{
        .staleAfter = 40ms, .slowAfter = 40ms, .silentAfter = 5s, .dropReportEvery = 20ms};
    TempDir folder;
    const std::string endpoint = IpcEndpoint(folder);
    SlowPeer peer(endpoint, 4 * timings.staleAfter);
    Told told;
    HealthLog health;
    CTtlBridge bridge(endpoint, told.Collect(), health.Callback(), timings);

    constexpr int kLinesUsed = 3;
    std::uint8_t valves = 0;
    std::vector<Made> made;
    std::array<Clock::time_point, kLinesUsed> lastMade{};
    const auto change = [&](int line) {
        // The xor makes each call a real change. The time is taken before LinesChanged, so no
        // message can seem to arrive before its change was made.
        valves ^= static_cast<std::uint8_t>(1u << line);
        made.push_back({line, ((valves >> line) & 1) != 0, Clock::now()});
        lastMade[static_cast<std::size_t>(line)] = made.back().when;
        bridge.LinesChanged(static_cast<std::uint8_t>(1u << line), valves);
    };

    // A burst: a line changes every 15 ms, each line only once its last
    // change is stale, so that every change is either handed over or dropped.
    std::minstd_rand random(7);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 32; ++i) {
        const int line = static_cast<int>(random() % kLinesUsed);
        // For i = 10 the slot is at 150 ms, but a line last changed at 120 ms is held until 120 +
        // 40 + 10 = 170 ms. A quicker change could replace the pending one, which would then be
        // neither received nor counted as dropped.
        std::this_thread::sleep_until(std::max(start + i * 15ms,
                                               lastMade[static_cast<std::size_t>(line)] +
                                                   timings.staleAfter + 10ms));
        change(line);
    }
    // The run ends quietly: each line's last change comes once the peer
    // has caught up.
    ASSERT_TRUE(peer.WaitQuiet(timings.staleAfter + 30ms));
    for (int line = 0; line < kLinesUsed; ++line) {
        const std::size_t before = peer.Received().size();
        // If the line's last change was dropped, this one brings it back to what the peer heard
        // last. The message is demanded even then.
        change(line);
        ASSERT_TRUE(peer.WaitForReceived(before + 1));
        ASSERT_TRUE(peer.WaitAnswered());
    }

    const std::vector<SlowPeer::Receipt> received = peer.Received();
    std::ptrdiff_t previous = -1;
    std::array<std::optional<bool>, kLinesUsed> peerState;
    for (const SlowPeer::Receipt& receipt : received) {
        const std::ptrdiff_t index = ChangeTold(made, receipt);
        ASSERT_GE(index, 0) << receipt.text;
        // Strictly greater, so the same change sent twice fails as well.
        EXPECT_GT(index, previous) << receipt.text << " came out of order";
        const Made& change = made[static_cast<std::size_t>(index)];
        // The time it takes to reach the peer once handed over is left for
        // a busy machine.
        EXPECT_LE(receipt.when - change.when, 2 * timings.staleAfter)
            << receipt.text << " came late";
        peerState[static_cast<std::size_t>(change.line)] = change.high;
        previous = index;
    }
    for (int line = 0; line < kLinesUsed; ++line) {
        // An empty optional equals neither true nor false, so a line the peer never heard of fails
        // too.
        EXPECT_EQ(peerState[static_cast<std::size_t>(line)], ((valves >> line) & 1) != 0)
            << "line " << line + 1;
    }

    const std::uint64_t dropped = bridge.Health().dropped;
    EXPECT_GT(dropped, 0u);
    // Relies on no change having been replaced. 35 are made, 32 in the burst and one more for each
    // of 3 lines; if 12 were received, 23 have to be counted as dropped.
    EXPECT_EQ(dropped, made.size() - received.size());
    // Health() can be ahead of the callback, which reports drops at intervals, so the final count
    // is waited for.
    EXPECT_TRUE(health.WaitUntil([dropped](const std::vector<HealthReport>& reports) {
        return !reports.empty() && reports.back().health.dropped == dropped;
    })) << "the drops are reported";
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: " + endpoint +
                                       " is slow: an answer took longer than 40 ms; " +
                                       std::to_string(dropped) +
                                       " valve changes dropped, not sent within 40 ms");
}

TEST(TtlBridgeTest, DropsAloneAreReportedAtMostOncePerInterval) {
    // The slow and silent limits lie far beyond the planned length of the test, so the state stays
    // ok and reports come from drops alone.
    const TtlBridgeTimings timings{.staleAfter = 30ms,
                                   .slowAfter = 5s,
                                   .silentAfter = 10s,
                                   .dropReportEvery = 100ms};
    TempDir folder;
    const std::string endpoint = IpcEndpoint(folder);
    Peer peer(endpoint);
    Told told;
    HealthLog health;
    CTtlBridge bridge(endpoint, told.Collect(), health.Callback(), timings);

    // Line 1 waits for its answer while each of the others changes, 20 ms
    // apart, and goes stale.
    bridge.LinesChanged(0x01, 0x01);
    const Peer::Request inFlight = peer.Receive();
    std::uint8_t valves = 0x01;
    // Starts at 1, as bit 0 is the line in flight. The changes come at about 20 to 140 ms and go
    // stale 30 ms later, so the seven drops spread over some 120 ms, more than one 100 ms
    // interval: hence at least two reports.
    for (int line = 1; line < 8; ++line) {
        std::this_thread::sleep_for(20ms);
        valves |= static_cast<std::uint8_t>(1u << line);
        bridge.LinesChanged(static_cast<std::uint8_t>(1u << line), valves);
    }
    ASSERT_TRUE(health.WaitUntil([](const std::vector<HealthReport>& reports) {
        return !reports.empty() && reports.back().health.dropped == 7;
    }));
    const std::vector<HealthReport> reports = health.Items();
    EXPECT_GE(reports.size(), 2u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].health.state, State::Ok);
        if (i == 0) continue;
        // The count is a running total, so a report without a new drop would fail here.
        EXPECT_GT(reports[i].health.dropped, reports[i - 1].health.dropped);
        // The callback is stamped a little after the bridge's own reckoning.
        EXPECT_GE(reports[i].when - reports[i - 1].when, timings.dropReportEvery - 5ms);
    }
    peer.Answer(inFlight);
}

TEST(TtlBridgeTest, AnAnswerLaterThanTheLimitIsSlowAndAPromptOneOk) {
    TempDir folder;
    const std::string endpoint = IpcEndpoint(folder);
    Peer peer(endpoint);
    Told told;
    HealthLog health;
    // A limit well above what a prompt answer takes on a loaded machine.
    CTtlBridge bridge(endpoint, told.Collect(), health.Callback(), {.slowAfter = 1000ms});

    bridge.LinesChanged(0x01, 0x01);
    const Peer::Request first = peer.Receive();
    ASSERT_TRUE(health.WaitForState(State::Slow)) << "slow while the answer is awaited";
    EXPECT_EQ(bridge.StatusText(),
              "TTL bridge: " + endpoint + " is slow: an answer took longer than 1 s");
    peer.Answer(first);
    bridge.LinesChanged(0x02, 0x03);
    const Peer::Request second = peer.Receive();
    // The second request left only after the first answer was in, so the bridge has judged that
    // answer by now.
    EXPECT_EQ(bridge.Health().state, State::Slow) << "the answer took too long";
    peer.Answer(second);
    bridge.LinesChanged(0x04, 0x07);
    EXPECT_EQ(peer.Receive().text, "TTL Line=3 State=1");
    EXPECT_EQ(bridge.Health().state, State::Ok);
    // The report of the change comes through the callback, after the state.
    ASSERT_TRUE(health.WaitForState(State::Ok));
    EXPECT_EQ(health.States(), (std::vector<std::string>{"slow", "ok"}));
    EXPECT_EQ(told.Items(), std::vector<std::string>{}) << "slow is no silence";
}

TEST(TtlBridgeTest, NoAnswerIsSilentOnAFreshSocketUntilAPeerAnswers) {
    TempDir folder;
    const std::string endpoint = IpcEndpoint(folder);
    Told told;
    HealthLog health;
    // The limits follow one another: slow at 100 ms, stale at 250 ms, silent at 300 ms. The
    // waiting change is therefore dropped before Silent is reported, and the count of 1 can be
    // read at once.
    CTtlBridge bridge(endpoint, told.Collect(), health.Callback(),
                      {.staleAfter = 250ms, .slowAfter = 100ms, .silentAfter = 300ms});
    const std::string silence = "TTL bridge: " + endpoint +
                                " has not answered for 300 ms; valve changes not sent to it "
                                "within 250 ms are dropped";

    // Nobody there: the change waits for a connection until it is stale.
    bridge.LinesChanged(0x01, 0x01);
    ASSERT_TRUE(health.WaitForState(State::Silent));
    // Read without a wait of its own, so the message has to be delivered before the Silent report.
    EXPECT_EQ(told.Items(), std::vector<std::string>{silence});
    EXPECT_EQ(bridge.Health().dropped, 1u);

    // A peer appears: it gets none of what went stale before.
    Peer peer(endpoint);
    // The peer binds long after the bridge was made, which ZeroMQ allows, as the connecting side
    // keeps trying.
    bridge.LinesChanged(0x02, 0x03);
    EXPECT_EQ(peer.ReceiveAndAnswer(), "TTL Line=2 State=1");
    ASSERT_TRUE(health.WaitForState(State::Ok));

    // It stops answering: the next change goes on a fresh socket.
    bridge.LinesChanged(0x04, 0x07);
    const Peer::Request unanswered = peer.Receive();
    EXPECT_EQ(unanswered.text, "TTL Line=3 State=1");
    ASSERT_TRUE(health.WaitForState(State::Silent));
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: " + endpoint +
                                       " has not answered for 300 ms; 1 valve change dropped, "
                                       "not sent within 250 ms");
    bridge.LinesChanged(0x08, 0x0F);
    const Peer::Request next = peer.Receive();
    EXPECT_EQ(next.text, "TTL Line=4 State=1");
    // A REQ socket normally cannot send again before its reply has come, so going on takes a new
    // socket, which the ROUTER knows by a new id.
    EXPECT_NE(next.from, unanswered.from);
    peer.Answer(next);
    ASSERT_TRUE(health.WaitForState(State::Ok));
    // Each silence passes through slow first, since 100 ms run out before 300 ms.
    EXPECT_EQ(health.States(),
              (std::vector<std::string>{"slow", "silent", "ok", "slow", "silent", "ok"}));
    EXPECT_EQ(told.Items(), (std::vector<std::string>{silence, silence})) << "once a silence";
}

// An endpoint without a transport cannot be used: told, and what the
// bridge says of itself from then on.
TEST(TtlBridgeTest, AnEndpointThatCannotBeUsedIsOff) {
    Told told;
    HealthLog health;
    CTtlBridge bridge("127.0.0.1:5556", told.Collect(), health.Callback());
    ASSERT_TRUE(health.WaitForState(State::Off));
    // A change told after Off must add neither a message nor a report, which the single entries
    // below check.
    bridge.LinesChanged(0x01, 0x01);
    const std::string failed = "TTL bridge: cannot send to 127.0.0.1:5556: Invalid argument";
    EXPECT_EQ(told.Items(), std::vector<std::string>{failed});
    EXPECT_EQ(bridge.StatusText(), failed);
    EXPECT_EQ(health.States(), std::vector<std::string>{"off"});
}

}  // namespace

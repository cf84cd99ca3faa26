#include "remote/ttlbridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "remoteclients.h"
#include "tempdir.h"

namespace {

using namespace std::chrono_literals;

// What the bridge told the user.
class Told {
public:
    std::function<void(const std::string&)> Tell() {
        return [this](const std::string& text) {
            {
                const std::lock_guard lock(m_mutex);
                m_texts.push_back(text);
            }
            m_changed.notify_all();
        };
    }
    std::vector<std::string> Texts() {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }
    // Waits until something has been told, at most timeout.
    bool WaitForAny(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return !m_texts.empty(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// The acquisition program's end: a ROUTER socket, so that the test sees
// every request, from which REQ socket it came, and answers when it likes.
class Peer {
public:
    explicit Peer(const std::string& endpoint) : m_socket(m_context, zmq::socket_type::router) {
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.set(zmq::sockopt::rcvtimeo, static_cast<int>(kReplyBound.count()));
        m_socket.bind(endpoint);
    }
    struct Request {
        std::string from;  // the REQ socket's routing id
        std::string text;
    };
    Request Receive() {
        zmq::message_t from;
        zmq::message_t delimiter;
        zmq::message_t text;
        if (!m_socket.recv(from) || !m_socket.recv(delimiter) || !m_socket.recv(text)) return {};
        return {from.to_string(), text.to_string()};
    }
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
    zmq::context_t m_context;
    zmq::socket_t m_socket;
};

TEST(TtlBridgeTest, EachChannelThatChangesIsOneEventInChannelOrder) {
    TempDir folder;
    const std::string endpoint = "ipc://" + (folder / "acquisition").string();
    Peer peer(endpoint);
    Told told;
    CTtlBridge bridge(endpoint, told.Tell());
    EXPECT_EQ(bridge.Endpoint(), endpoint);
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: sends valve changes to " + endpoint + "; none answered yet");

    bridge.ValveChanged(0x00, 0x05);
    bridge.ValveChanged(0x05, 0x05);  // no change, no event
    bridge.ValveChanged(0x05, 0x84);
    bridge.ValveChanged(0x84, 0x00);
    const char* expected[] = {
        "TTL Line=1 State=1", "TTL Line=3 State=1",  // 0x00 -> 0x05
        "TTL Line=1 State=0", "TTL Line=8 State=1",  // 0x05 -> 0x84
        "TTL Line=3 State=0", "TTL Line=8 State=0",  // 0x84 -> 0x00
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(peer.ReceiveAndAnswer(), expected[i]);
        // A message goes out only once the one before it was answered.
        if (i > 0) {
            EXPECT_EQ(bridge.StatusText(), "TTL bridge: " + endpoint + " answered the last valve change");
        }
    }
    EXPECT_EQ(told.Texts(), std::vector<std::string>{});
}

TEST(TtlBridgeTest, APeerThatNeverAnswersIsToldOnceAndTheNextMessageGoesOnAFreshSocket) {
    TempDir folder;
    const std::string endpoint = "ipc://" + (folder / "acquisition").string();
    Peer peer(endpoint);
    Told told;
    CTtlBridge bridge(endpoint, told.Tell(), 100ms);

    bridge.ValveChanged(0x00, 0x01);
    const Peer::Request first = peer.Receive();
    EXPECT_EQ(first.text, "TTL Line=1 State=1");
    // Not answered: the bridge waits for it on its own thread, and valve
    // changes meanwhile are only queued.
    bridge.ValveChanged(0x01, 0x03);
    bridge.ValveChanged(0x03, 0x07);
    const Peer::Request second = peer.Receive();
    EXPECT_EQ(second.text, "TTL Line=2 State=1");
    EXPECT_NE(second.from, first.from) << "a fresh socket after the timeout";
    EXPECT_EQ(bridge.StatusText(),
              "TTL bridge: " + endpoint + " did not answer the last valve change within 100 ms");
    const Peer::Request third = peer.Receive();
    EXPECT_EQ(third.text, "TTL Line=3 State=1");
    EXPECT_NE(third.from, second.from);
    EXPECT_EQ(told.Texts(),
              std::vector<std::string>{
                  "TTL bridge: " + endpoint +
                  " did not answer within 100 ms; valve changes are still sent to it"})
        << "told once however many messages went unanswered";

    // The peer is back: the socket it answered stays in use.
    peer.Answer(third);
    bridge.ValveChanged(0x07, 0x0F);
    const Peer::Request fourth = peer.Receive();
    EXPECT_EQ(fourth.text, "TTL Line=4 State=1");
    EXPECT_EQ(fourth.from, third.from);
    EXPECT_EQ(bridge.StatusText(), "TTL bridge: " + endpoint + " answered the last valve change");
    peer.Answer(fourth);

    // A new silence is told again.
    bridge.ValveChanged(0x0F, 0x1F);
    EXPECT_EQ(peer.Receive().text, "TTL Line=5 State=1");
    bridge.ValveChanged(0x1F, 0x3F);
    peer.Answer(peer.Receive());
    EXPECT_EQ(told.Texts().size(), 2u);
}

// An endpoint without a transport cannot be connected to: told, and what
// the bridge says of itself from then on.
TEST(TtlBridgeTest, AnEndpointThatCannotBeConnectedToIsToldAndShownInItsStatus) {
    Told told;
    CTtlBridge bridge("127.0.0.1:5556", told.Tell());
    bridge.ValveChanged(0x00, 0x01);
    ASSERT_TRUE(told.WaitForAny(5s));
    const std::string failed = "TTL bridge: cannot send to 127.0.0.1:5556: Invalid argument";
    EXPECT_EQ(told.Texts(), std::vector<std::string>{failed});
    EXPECT_EQ(bridge.StatusText(), failed);
}

TEST(TtlBridgeTest, WhileThePeerIsSlowTheNewestThousandMessagesAreKept) {
    TempDir folder;
    const std::string endpoint = "ipc://" + (folder / "acquisition").string();
    Peer peer(endpoint);
    Told told;
    CTtlBridge bridge(endpoint, told.Tell(), 60s);

    bridge.ValveChanged(0x00, 0x01);
    const Peer::Request first = peer.Receive();
    // 5000 changes of channel 2 while the first waits for its answer, then channel 3.
    std::uint8_t state = 0x01;
    for (int i = 0; i < 5000; ++i) {
        bridge.ValveChanged(state, state ^ 0x02);
        state ^= 0x02;
    }
    bridge.ValveChanged(state, state | 0x04);
    peer.Answer(first);

    std::vector<std::string> received;
    do {
        received.push_back(peer.ReceiveAndAnswer());
    } while (received.back() != "TTL Line=3 State=1" && received.back() != "");
    ASSERT_EQ(received.size(), 1000u);
    EXPECT_EQ(received.front(), "TTL Line=2 State=0");  // the 4002nd change
    EXPECT_EQ(received[998], "TTL Line=2 State=0");     // the 5000th

    // Ended while a message waits for its answer: the wait ends with it.
    bridge.ValveChanged(0x07, 0x0F);
    EXPECT_EQ(peer.Receive().text, "TTL Line=4 State=1");
}

}  // namespace

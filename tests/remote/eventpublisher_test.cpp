/*
 * Sends events through a real PUB socket on ipc and reads them back with SUB sockets in the same
 * process. Each test first calls Subscribe, which keeps publishing until the subscriber hears
 * something and returns the seq it reached; the tests count on from that number. Since seq rises
 * with every Publish, a reader can tell a lost message from a late one, and the tests with many
 * threads and with a stuck reader rest on this.
 */
#include "remote/eventpublisher.h"

#include <gtest/gtest.h>

#include <thread>

#include "remoteclients.h"
#include "tempdir.h"

namespace {

using nlohmann::json;

struct Received {
    std::string topic;
    json body;
};

// Reads one message of two frames, the topic and then its JSON. It gives nullopt when no message
// is waiting under dontwait; without that flag it blocks until one comes.
std::optional<Received> Receive(zmq::socket_t& subscriber,
                                zmq::recv_flags flags = zmq::recv_flags::none) {
    zmq::message_t topic;
    zmq::message_t body;
    if (!subscriber.recv(topic, flags)) return std::nullopt;
    EXPECT_TRUE(subscriber.get(zmq::sockopt::rcvmore));
    // No flag is needed here even under dontwait: ZeroMQ delivers the frames of a message
    // together, so the second is there once the first is.
    if (!subscriber.recv(body)) return std::nullopt;
    EXPECT_FALSE(subscriber.get(zmq::sockopt::rcvmore)) << "two frames, no more";
    return Received{topic.to_string(), json::parse(body.to_string_view())};
}

class EventPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        EndpointAccess access;
        access.endpoint = "ipc://" + (m_folder / "events").string();
        std::string error;
        m_publisher = CEventPublisher::Bind(access, error);
        ASSERT_TRUE(m_publisher) << error;
    }

    // A subscriber to every topic, once it receives: a PUB socket sends
    // nothing to a subscriber before its subscription has arrived, so "hb"
    // goes out until one comes through. The seq of the last one received.
    std::uint64_t Subscribe(zmq::socket_t& subscriber, int receiveHighWaterMark = 1000) {
        subscriber = zmq::socket_t(m_context, zmq::socket_type::sub);
        // Closing the socket then does not wait for anything unsent, which could hold up the end
        // of the context.
        subscriber.set(zmq::sockopt::linger, 0);
        // ZeroMQ applies the mark to connections made after it is set, so it has to come before
        // connect.
        subscriber.set(zmq::sockopt::rcvhwm, receiveHighWaterMark);
        subscriber.set(zmq::sockopt::subscribe, "");
        subscriber.connect(m_publisher->Endpoint());
        for (int attempt = 0; attempt < 500; ++attempt) {
            m_publisher->Publish("hb", json::object());
            zmq::pollitem_t item{subscriber.handle(), 0, ZMQ_POLLIN, 0};
            // Each try waits up to 10 ms, so 500 of them give the subscriber about five seconds to
            // join.
            if (zmq::poll(&item, 1, std::chrono::milliseconds(10)) == 0) continue;
            std::uint64_t seq = 0;
            // Several "hb" may be waiting by now. Reading until none is left makes seq that of the
            // newest one read, and the test's own messages follow it.
            while (auto joined = Receive(subscriber, zmq::recv_flags::dontwait))
                seq = joined->body["seq"];
            return seq;
        }
        ADD_FAILURE() << "the subscriber received nothing";
        return 0;
    }

    // Members are destroyed in reverse order: the publisher, then the context, and the folder with
    // the socket file last.
    TempDir m_folder;
    zmq::context_t m_context;
    std::unique_ptr<CEventPublisher> m_publisher;
};

TEST_F(EventPublisherTest, EachMessageIsItsTopicAndOneStampedObjectNumberedInOrder) {
    zmq::socket_t subscriber;
    const std::uint64_t joined = Subscribe(subscriber);
    m_publisher->Publish("mark", {{"text", "wash-in"}});
    m_publisher->Publish("mode", {{"mode", "online"}});
    m_publisher->Publish("mark", {{"text", "bad \xff byte"}});

    const auto mark = Receive(subscriber);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->topic, "mark");
    EXPECT_EQ(mark->body["text"], "wash-in");
    // Nothing else publishes after Subscribe, so the three messages take joined + 1 to joined + 3.
    EXPECT_EQ(mark->body["seq"], joined + 1);
    EXPECT_EQ(mark->body["pub"].get<std::string>().size(), 16u);
    EXPECT_TRUE(mark->body["t_mono"].is_number());
    EXPECT_TRUE(mark->body["t_utc"].is_string());
    const auto mode = Receive(subscriber);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->topic, "mode");
    EXPECT_EQ(mode->body["seq"], joined + 2);
    EXPECT_EQ(mode->body["pub"], mark->body["pub"]);
    EXPECT_GE(mode->body["t_mono"].get<double>(), mark->body["t_mono"].get<double>());
    const auto replaced = Receive(subscriber);
    ASSERT_TRUE(replaced) << "text that is not UTF-8 still goes out, its bad bytes replaced";
    // The one byte 0xff becomes the three bytes of U+FFFD, the replacement character.
    EXPECT_EQ(replaced->body["text"], "bad \xef\xbf\xbd byte");
}

TEST_F(EventPublisherTest, PublishersOnManyThreadsSendSeqInOrderWithoutAGap) {
    zmq::socket_t subscriber;
    const std::uint64_t joined = Subscribe(subscriber);
    constexpr int kThreads = 4;
    // 4 threads with 200 each make 800 messages, below the receive mark of 1000 that Subscribe
    // sets by default.
    constexpr int kEach = 200;  // all of them within the high-water mark: none dropped
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i) m_publisher->Publish("valve", {{"tick", i}});
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The messages must arrive in seq order, whichever thread sent them. This holds only if
    // numbering and sending are one step; otherwise a thread could take a number and be overtaken
    // before it sends.
    for (std::uint64_t expected = joined + 1; expected <= joined + kThreads * kEach; ++expected) {
        const auto message = Receive(subscriber);
        ASSERT_TRUE(message);
        ASSERT_EQ(message->body["seq"], expected);
    }
}

TEST_F(EventPublisherTest, ASubscriberThatNeverReadsLosesMessagesAndHoldsUpNoOne) {
    zmq::socket_t stuck;
    Subscribe(stuck, 10);
    constexpr std::uint64_t kPublished = 100000;
    // The loop runs on the test's own thread, so a Publish that waited for the stuck subscriber
    // would hang the test here.
    for (std::uint64_t i = 0; i < kPublished; ++i) m_publisher->Publish("valve", {{"tick", i}});

    // Another subscriber, after all that, gets what is sent now.
    zmq::socket_t fresh;
    // Messages dropped for the stuck subscriber have used up their numbers too, so a newcomer
    // starts beyond 100000. A failed Subscribe returns 0 and fails this check as well.
    EXPECT_GT(Subscribe(fresh), kPublished);
    m_publisher->Publish("mark", {{"text", "after"}});
    const auto after = Receive(fresh);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body["text"], "after");

    // What waited for the stuck one is bounded by the high-water marks (and
    // the kernel's socket buffers), far below what was published.
    std::uint64_t kept = 0;
    while (Receive(stuck, zmq::recv_flags::dontwait)) ++kept;
    // The limit is 20000 messages, generous because the kernel's buffers hold some on top of the
    // marks.
    EXPECT_LT(kept, kPublished / 5);
}

}  // namespace

/*
 * Exercises the hand-over of commands from the thread that posts them to the owner's thread that
 * carries them out. Post takes the work, its time of receipt, the time allowed and a callback for
 * the reply; WaitPending and RunPending are the owner's half, and DropLate answers what has run
 * out of time. Callers pass the time points in, so deadlines are reached here by arithmetic
 * instead of sleeping. The callbacks store replies in Answers, under a mutex, since test and owner
 * may be on different threads.
 */
#include "remote/remotedispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "remoteclients.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = CRemoteDispatcher::Clock;

// The replies a caller was given, with the thread each came on.
class Answers {
public:
    // Replies may come in any order: both vectors grow to the highest index answered, and places
    // skipped stay null. The thread is stored under the same lock as the reply, so whoever sees
    // one sees the other.
    CRemoteDispatcher::Answer Slot(std::size_t index) {
        return [this, index](json reply) {
            const std::lock_guard lock(m_mutex);
            if (m_replies.size() <= index) m_replies.resize(index + 1);
            m_replies[index] = std::move(reply);
            m_threads.resize(m_replies.size());
            m_threads[index] = std::this_thread::get_id();
            m_changed.notify_all();
        };
    }
    // Waits (at most kReplyBound) for reply index.
    std::optional<json> Await(std::size_t index) {
        std::unique_lock lock(m_mutex);
        // The size alone is not enough: once slot 2 is answered the vector holds three entries,
        // and slot 0 may still be null. A reply that came before the wait is found at once, as the
        // predicate is tested first.
        if (!m_changed.wait_for(lock, kReplyBound, [&] { return m_replies.size() > index && !m_replies[index].is_null(); }))
            return std::nullopt;
        return m_replies[index];
    }
    std::size_t Count() {
        const std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_replies.begin(), m_replies.end(), [](const json& r) { return !r.is_null(); }));
    }
    std::thread::id Thread(std::size_t index) {
        const std::lock_guard lock(m_mutex);
        // Throws for an index that no reply has reached yet, so Await comes first.
        return m_threads.at(index);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<json> m_replies;
    std::vector<std::thread::id> m_threads;
};

// The text names the time allowed, not the time that passed: the command received two seconds
// before its post gets the same 1000 ms.
const json kBusyWithin1000 = {
    {"ok", false},
    {"error", "busy: the program did not begin the command within 1000 ms of its receipt; it was not carried out"}};

TEST(RemoteDispatcherTest, ACommandRunsOnTheOwnersThreadAndItsReplyComesBack) {
    std::atomic<int> wakes{0};
    CRemoteDispatcher dispatcher([&] { ++wakes; });
    OwnerThread owner(dispatcher);
    Answers answers;
    // Needs no atomic: the work writes it before its reply is stored under the mutex of Answers,
    // and the test reads it after Await has taken that mutex.
    std::thread::id ranOn;
    dispatcher.Post(
        [&] {
            ranOn = std::this_thread::get_id();
            return json{{"ok", true}, {"tick", 42}};
        },
        Clock::now(), 5s, answers.Slot(0));
    EXPECT_EQ(answers.Await(0), (json{{"ok", true}, {"tick", 42}}));
    EXPECT_EQ(ranOn, owner.Id());
    EXPECT_EQ(answers.Thread(0), owner.Id());
    EXPECT_EQ(wakes, 1);

    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void. The exception's text becomes the error of the reply.
    dispatcher.Post([]() -> json { throw std::runtime_error("no controller"); }, Clock::now(), 5s, answers.Slot(1));
    EXPECT_EQ(answers.Await(1), (json{{"ok", false}, {"error", "no controller"}}));
}

// Late is late whoever finds it: the socket's thread at the deadline, or the
// owner coming back to a command whose time ran out meanwhile.
TEST(RemoteDispatcherTest, ACommandNotBegunInTimeIsAnsweredBusyAndNeverDone) {
    CRemoteDispatcher dispatcher([] {});
    Answers answers;
    int ran = 0;
    const auto work = [&] {
        ++ran;
        return json{{"ok", true}};
    };
    // One time of receipt for both posts makes the limits exact: at 999 ms nothing is late, at
    // 1000 ms the first command is. DropLate returns the earliest deadline still waiting, so the
    // second call gives 3000 ms.
    const Clock::time_point received = Clock::now();
    dispatcher.Post(work, received, 1000ms, answers.Slot(0));
    dispatcher.Post(work, received, 3000ms, answers.Slot(1));
    EXPECT_EQ(dispatcher.DropLate(received + 999ms), received + 1000ms) << "the next deadline";
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_EQ(dispatcher.DropLate(received + 1000ms), received + 3000ms);
    EXPECT_EQ(answers.Await(0), kBusyWithin1000);

    // The owner finds the other one late.
    dispatcher.Post(work, Clock::now() - 2s, 1000ms, answers.Slot(2));
    // A command already late still counts as pending; RunPending then answers it busy without
    // running it, so ran ends at 1 for slot 1 alone.
    ASSERT_TRUE(dispatcher.WaitPending(0ms));
    dispatcher.RunPending();
    EXPECT_EQ(answers.Await(2), kBusyWithin1000);
    EXPECT_EQ(answers.Await(1), (json{{"ok", true}})) << "still in time";
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dispatcher.DropLate(Clock::now() + 1h), std::nullopt) << "nothing waits";
}

// The owner held up by a long command: what came meanwhile and ran out of
// time is dropped; the long one itself runs to its end.
TEST(RemoteDispatcherTest, ACommandBegunInTimeRunsToItsEndWhileThoseBehindItRunOut) {
    CRemoteDispatcher dispatcher([] {});
    Answers answers;
    std::promise<void> begun;
    std::promise<void> release;
    std::atomic<bool> secondRan{false};
    std::thread owner([&] {
        ASSERT_TRUE(dispatcher.WaitPending(kReplyBound));
        dispatcher.RunPending();
    });
    dispatcher.Post(
        [&] {
            begun.set_value();
            release.get_future().wait();
            return json{{"ok", true}, {"done", "late"}};
        },
        Clock::now(), 50ms, answers.Slot(0));
    // Without this wait the DropLate below could find the first command not yet begun and drop it
    // too.
    begun.get_future().wait();
    dispatcher.Post(
        [&] {
            secondRan = true;
            return json{{"ok", true}};
        },
        Clock::now(), 50ms, answers.Slot(1));
    // An hour ahead is past the second command's 50 ms without any sleep; the first has begun and
    // is left alone.
    dispatcher.DropLate(Clock::now() + 1h);  // as the socket's thread finds it, once its time is out
    // Awaited before the release, which shows that the busy reply does not need the owner.
    const std::optional<json> second = answers.Await(1);
    release.set_value();
    EXPECT_EQ(answers.Await(0), (json{{"ok", true}, {"done", "late"}}));
    owner.join();
    // Asserted only after the join: leaving the test with the thread still joinable would end the
    // process.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("error").get<std::string>().rfind("busy: ", 0), 0u) << *second;
    EXPECT_FALSE(secondRan);
}

TEST(RemoteDispatcherTest, DroppedCommandsAreNeitherDoneNorAnswered) {
    CRemoteDispatcher dispatcher([] {});
    Answers answers;
    bool ran = false;
    for (std::size_t i = 0; i < 2; ++i) {
        dispatcher.Post(
            [&] {
                ran = true;
                return json{{"ok", true}};
            },
            Clock::now(), 5s, answers.Slot(i));
    }
    dispatcher.DropAll();
    // Nothing is left to wait for after DropAll, and RunPending on the empty queue does nothing.
    EXPECT_FALSE(dispatcher.WaitPending(0ms));
    dispatcher.RunPending();
    EXPECT_FALSE(ran);
    EXPECT_EQ(answers.Count(), 0u);
}

}  // namespace

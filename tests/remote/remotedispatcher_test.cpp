#include "remote/remotedispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "remoteclients.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;


TEST(RemoteDispatcherTest, ACommandRunsOnTheOwnersThreadAndItsReplyComesBack) {
    std::atomic<int> wakes{0};
    CRemoteDispatcher dispatcher([&] { ++wakes; });
    OwnerThread owner(dispatcher);
    std::thread::id ranOn;
    const json reply = dispatcher.Call(
        [&] {
            ranOn = std::this_thread::get_id();
            return json{{"ok", true}, {"tick", 42}};
        },
        5s);
    EXPECT_EQ(reply, (json{{"ok", true}, {"tick", 42}}));
    EXPECT_EQ(ranOn, owner.Id());
    EXPECT_EQ(wakes, 1);

    EXPECT_THROW(dispatcher.Call([]() -> json { throw std::runtime_error("no controller"); }, 5s),
                 std::runtime_error);
}

TEST(RemoteDispatcherTest, ACommandNotBegunByTheDeadlineIsNeverDone) {
    CRemoteDispatcher dispatcher([] {});
    bool ran = false;
    const json reply = dispatcher.Call(
        [&] {
            ran = true;
            return json{{"ok", true}};
        },
        30ms);
    EXPECT_EQ(reply, (json{{"ok", false},
                           {"error", "busy: the program did not take the command within 30 ms"}}));
    // The owner, back at last, finds nothing left to do.
    EXPECT_FALSE(dispatcher.WaitPending(0ms));
    dispatcher.RunPending();
    EXPECT_FALSE(ran);
}

TEST(RemoteDispatcherTest, ACommandBegunInTimeIsWaitedForToItsEnd) {
    CRemoteDispatcher dispatcher([] {});
    std::promise<void> begun;
    std::promise<void> release;
    std::thread owner([&] {
        ASSERT_TRUE(dispatcher.WaitPending(5s));
        dispatcher.RunPending();
    });
    std::thread caller([&] {
        // The owner holds the command past the deadline before it ends.
        const json reply = dispatcher.Call(
            [&] {
                begun.set_value();
                release.get_future().wait();
                return json{{"ok", true}, {"done", "late"}};
            },
            50ms);
        EXPECT_EQ(reply, (json{{"ok", true}, {"done", "late"}}));
    });
    begun.get_future().wait();
    std::this_thread::sleep_for(100ms);  // past the caller's deadline
    release.set_value();
    caller.join();
    owner.join();
}

}  // namespace

#include "core/controllercore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "emulator/vantoremulator.h"
#include "postedcalls.h"
#include "scripteduiservices.h"

namespace {

DeviceChoice InProcessEmulator() {
    std::string error;
    DeviceChoice choice = ChooseDevice("emulator", error);
    EXPECT_TRUE(choice.backend) << error;
    return choice;
}

}  // namespace

// Whatever thread the news comes from (the probing thread, the link's I/O
// thread), the owner hears it only when it runs what was posted, on its own
// thread; changes of the controller's input while the owner is busy wait
// there as one call.
TEST(ControllerCoreTest, NewsIsToldOnlyThroughTheOwnersPost) {
    PostedCalls calls;
    ScriptedUiServices ui;
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<ConnectionState> states;
    int inputs = 0;
    bool elsewhere = false;
    ControllerNews news;
    news.connection = [&](ConnectionState state) {
        states.push_back(state);
        elsewhere |= std::this_thread::get_id() != owner;
    };
    news.input = [&] {
        ++inputs;
        elsewhere |= std::this_thread::get_id() != owner;
    };
    CControllerCore core(InProcessEmulator(), ui, calls.Poster(), std::move(news));
    ASSERT_NE(core.Emulator(), nullptr);

    core.Connection().OnConnectDevice();
    ASSERT_TRUE(calls.RunUntil([&] { return !states.empty() && states.back() == ConnectionState::Connected; }));
    EXPECT_TRUE(core.Connection().IsConnected());

    calls.RunPosted();
    // The selector is turned three times while the owner is busy elsewhere.
    const int before = inputs;
    for (const int code : {2, 3, 4}) {
        core.Emulator()->SetSelector(code);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_LE(calls.RunPosted(), 2);
    EXPECT_EQ(inputs, before + 1);
    EXPECT_FALSE(elsewhere);
}

// The command-line run opens the controller at once, without probes: the
// connection, and every command that asks it, says connected.
TEST(ControllerCoreTest, AControllerOpenedAtOnceIsConnected) {
    PostedCalls calls;
    ScriptedUiServices ui;
    std::vector<ConnectionState> states;
    ControllerNews news;
    news.connection = [&](ConnectionState state) { states.push_back(state); };
    CControllerCore core(InProcessEmulator(), ui, calls.Poster(), std::move(news));
    ASSERT_TRUE(core.Connection().OpenNow());
    EXPECT_TRUE(core.Connection().IsConnected());
    calls.RunPosted();
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::Connected});
}

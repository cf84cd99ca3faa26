#include "run/ticktimer.h"

#include <atomic>
#include <thread>

#include "device/reports.h"
#include "runfixture.h"

namespace {

class TickTimerTest : public RunFixture {
protected:
    void StartCounting(int experimentMs) { engine.BeginRun({}, experimentMs / 20); }
};

}  // namespace

TEST_F(TickTimerTest, RunEndsOnItsLastTick) {
    StartCounting(12'345);
    EXPECT_EQ(engine.ReadRunTicks().limit, 617);
    for (int i = 0; i < 616; ++i) engine.TickTimerProc();
    EXPECT_EQ(engine.TickCount(), 616);
    EXPECT_EQ(engine.State(), RunState::Running);
    EXPECT_FALSE(engine.ReadEnding().finished);
    EXPECT_TRUE(Sent().empty());

    engine.TickTimerProc();  // the 617th
    EXPECT_EQ(engine.TickCount(), 617);
    EXPECT_TRUE(engine.ReadEnding().finished);
    EXPECT_FALSE(engine.ReadEnding().stopped);
    EXPECT_EQ(engine.State(), RunState::Finishing) << "until the worker has ended";
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});

    engine.TickTimerProc();  // later firings find nothing to count
    EXPECT_EQ(engine.TickCount(), 617);
    engine.ClearRun();
    EXPECT_TRUE(engine.IsIdle());
}

TEST_F(TickTimerTest, StopRequestEndsTheRunAtTheNextFiring) {
    StartCounting(60'000);
    engine.TickTimerProc();
    engine.StopRun();
    engine.TickTimerProc();
    EXPECT_EQ(engine.TickCount(), 3'000);
    EXPECT_TRUE(engine.ReadEnding().finished);
    EXPECT_TRUE(engine.ReadEnding().stopped);
    EXPECT_FALSE(engine.StopRequested());  // consumed
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});
}

// A paused run counts nothing; a stop ends it at the next firing all the same.
TEST_F(TickTimerTest, PausedRunCountsNothingUntilStopped) {
    StartCounting(60'000);
    engine.TickTimerProc();
    ASSERT_TRUE(engine.PauseRun());
    for (int i = 0; i < 10; ++i) engine.TickTimerProc();
    EXPECT_EQ(engine.TickCount(), 1);
    EXPECT_FALSE(engine.ReadEnding().finished);
    EXPECT_TRUE(Sent().empty());

    engine.StopRun();
    engine.TickTimerProc();
    EXPECT_TRUE(engine.ReadEnding().finished);
    EXPECT_TRUE(engine.ReadEnding().stopped);
}

// A stop asked for once the run has ended (the controller lost at the last
// tick, a late Stop) is not kept for the next run, and ends nothing twice.
TEST_F(TickTimerTest, StopRequestNeverOutlivesItsRun) {
    StartCounting(40);
    engine.TickTimerProc();
    engine.TickTimerProc();
    ASSERT_TRUE(engine.ReadEnding().finished);
    engine.StopRun();
    EXPECT_FALSE(engine.StopRequested());
    engine.TickTimerProc();
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});  // one run end only

    engine.ClearRun();
    StartCounting(60'000);
    engine.TickTimerProc();
    EXPECT_EQ(engine.TickCount(), 1);
    EXPECT_FALSE(engine.ReadEnding().finished);
}

TEST_F(TickTimerTest, ThreadCountsTheRunAndWakesWorkersWhenDue) {
    TickSignal& signal = engine.Signal();
    signal.WakeAt(5);  // a worker with work at tick 5
    StartCounting(200);                         // 10 ticks
    {
        CTickThread clock([this] { engine.TickTimerProc(); });
        std::unique_lock lock(signal.mutex);
        EXPECT_TRUE(signal.cv.wait_for(lock, std::chrono::seconds(2), [&] { return signal.sequence > 0; }));
        EXPECT_GE(engine.TickCount(), 5);  // not woken before its tick
        EXPECT_TRUE(signal.cv.wait_for(lock, std::chrono::seconds(2), [&] { return engine.ReadEnding().finished; }));
    }
    EXPECT_EQ(engine.TickCount(), 10);
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});
}

// Between runs the clock sleeps; made active it fires again, a period after.
// The progress listener hears of every tick of a new run, then of none
// before the tick asked for, and always of the run's end (a stop's too).
TEST_F(TickTimerTest, ProgressIsToldFromTheTickAskedForAndAtTheEnd) {
    std::vector<int> told;
    engine.SetProgressListener([&] { told.push_back(engine.TickCount()); });
    for (const bool stop : {false, true}) {
        told.clear();
        engine.ClearRun();
        StartCounting(200);  // 10 ticks
        engine.TickTimerProc();
        engine.TickTimerProc();
        engine.TellProgressAt(6);
        for (int i = 0; i < 4; ++i) engine.TickTimerProc();
        engine.TellProgressAt(TickSignal::kNever);
        if (stop) engine.StopRun();
        while (!engine.ReadEnding().finished) engine.TickTimerProc();
        EXPECT_EQ(told, (std::vector<int>{1, 2, 6, 10})) << (stop ? "stopped" : "to its end");
    }
    engine.SetProgressListener({});
}

TEST_F(TickTimerTest, InactiveClockDoesNotFire) {
    std::atomic<int> firings{0};
    CTickThread clock([&] { ++firings; }, false);
    std::this_thread::sleep_for(CTickThread::kPeriod * 5);
    EXPECT_EQ(firings, 0);

    clock.SetActive(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (firings < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(firings, 3);

    clock.SetActive(false);
    std::this_thread::sleep_for(CTickThread::kPeriod * 2);  // a firing under way ends
    const int stopped = firings;
    std::this_thread::sleep_for(CTickThread::kPeriod * 5);
    EXPECT_EQ(firings, stopped);
}

// The engine's clock fires only while a run counts: started idle, a run
// begun afterwards is counted to its end by the clock alone.
TEST_F(TickTimerTest, EngineClockFollowsTheRun) {
    engine.StartClock();
    StartCounting(200);  // 10 ticks
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!engine.ReadEnding().finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(engine.TickCount(), 10);
    engine.StopClock();
}

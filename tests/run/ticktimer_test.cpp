#include "run/ticktimer.h"

#include <thread>

#include "device/reports.h"
#include "runfixture.h"

namespace {

class TickTimerTest : public RunFixture {
protected:
    void StartCounting(int experimentMs) {
        std::lock_guard lock(g_csTick);
        g_TickLimit = experimentMs / 20;
        g_bRunning = true;
    }
};

}  // namespace

TEST_F(TickTimerTest, RunEndsOnItsLastTick) {
    StartCounting(12'345);
    EXPECT_EQ(g_TickLimit, 617);
    for (int i = 0; i < 616; ++i) TickTimerProc();
    EXPECT_EQ(g_TickCount, 616);
    EXPECT_TRUE(g_bRunning);
    EXPECT_FALSE(g_bFinished);
    EXPECT_TRUE(Sent().empty());

    g_bBusy = true;
    TickTimerProc();  // the 617th
    EXPECT_EQ(g_TickCount, 617);
    EXPECT_FALSE(g_bRunning);
    EXPECT_TRUE(g_bFinished);
    EXPECT_FALSE(g_bStopped);
    EXPECT_FALSE(g_bBusy);
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});

    TickTimerProc();  // later firings find nothing to count
    EXPECT_EQ(g_TickCount, 617);
}

TEST_F(TickTimerTest, StopRequestEndsTheRunAtTheNextFiring) {
    StartCounting(60'000);
    TickTimerProc();
    g_StopEvent.Set();
    TickTimerProc();
    EXPECT_EQ(g_TickCount, 3'000);
    EXPECT_TRUE(g_bFinished);
    EXPECT_TRUE(g_bStopped);
    EXPECT_FALSE(g_StopEvent.IsSet());  // consumed
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});
}

TEST_F(TickTimerTest, FiringsWhileNotCountingChangeNothing) {
    StartCounting(60'000);
    TickTimerProc();
    g_bRunning = false;  // paused
    g_StopEvent.Set();
    for (int i = 0; i < 10; ++i) TickTimerProc();
    EXPECT_EQ(g_TickCount, 1);
    EXPECT_TRUE(g_StopEvent.IsSet());  // still pending
    EXPECT_FALSE(g_bFinished);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TickTimerTest, ThreadCountsTheRunAndWakesWorkersWhenDue) {
    TickSignal& signal = g_TickSignal;
    std::uint64_t before;
    {
        std::lock_guard lock(signal.mutex);
        before = signal.sequence;
    }
    signal.WakeAt(CRunTarget::kTimeWorker, 5);  // a worker with work at tick 5
    StartCounting(200);                         // 10 ticks
    {
        CTickThread clock;
        std::unique_lock lock(signal.mutex);
        EXPECT_TRUE(signal.cv.wait_for(lock, std::chrono::seconds(2), [&] { return signal.sequence > before; }));
        EXPECT_GE(g_TickCount, 5);  // not woken before its tick
        lock.unlock();
        for (int i = 0; i < 200 && !g_bFinished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    signal.WakeAt(CRunTarget::kTimeWorker, TickSignal::kNever);
    EXPECT_TRUE(g_bFinished);
    EXPECT_EQ(g_TickCount, 10);
    EXPECT_EQ(Sent(), std::vector<std::string>{"00840000"});
}

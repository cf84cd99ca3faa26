#include <future>

#include "run/transmissionworker.h"
#include "runfixture.h"
#include "runenginetestaccess.h"

namespace {

// Stepped by hand, without their threads: one step per call.
struct SteppedSerialWorker : CTransmissionWorker {
    using CTransmissionWorker::CTransmissionWorker;
    using CTransmissionWorker::SingleStep;
};

class WorkersTest : public RunFixture {
protected:
    // Moves the run clock to tick and wakes the worker, as the tick thread does.
    void Tick(int tick) {
        RunEngineTestAccess::SetTicks(engine, tick);
        engine.Signal().Advance();
    }
    void Limit(int limit) { RunEngineTestAccess::SetLimit(engine, limit); }
    void Table(std::vector<int> ticks, std::vector<std::uint8_t> states) {
        RunEngineTestAccess::SetTable(engine, std::move(ticks), std::move(states));
    }

    QueuedRunTarget target;
};

}  // namespace

TEST_F(WorkersTest, EventsDueTogetherGoOutInConsecutiveSteps) {
    Limit(10);
    Table({0, 5, 5, 5, 10}, {0x01, 0x03, 0x07, 0x0F, 0x00});
    SteppedSerialWorker worker(engine, &target);

    EXPECT_TRUE(worker.SingleStep());  // the event at tick 0, and more may be due
    EXPECT_FALSE(worker.SingleStep());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00f00000", "0080cc01"}));
    Tick(4);
    EXPECT_FALSE(worker.SingleStep());
    Tick(5);
    while (worker.SingleStep()) {
    }
    const std::vector<std::string> expected = {"00f00000", "0080cc01", "00f00000", "0080cc03",
                                               "00f00000", "0080cc07", "00f00000", "0080cc0f"};
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(engine.OutputState(), 0x0F);
    Tick(10);
    while (worker.SingleStep()) {
    }
    EXPECT_EQ(Sent().size(), 10u);
    EXPECT_EQ(Sent().back(), "0080cc00");  // the last event, due at the limit, went out
}

// On its thread, woken by the clock: it ends at the limit and says so.
TEST_F(WorkersTest, TransmissionThreadEndsAtTheLimit) {
    Limit(3);
    Table({0, 2}, {0x01, 0x00});
    CTransmissionWorker worker(engine, &target);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(SentWhen(2), (std::vector<std::string>{"00f00000", "0080cc01"}));
    for (int t = 1; t <= 3; ++t) Tick(t);
    EXPECT_TRUE(target.NextFinished(2'000));
    EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(WorkersTest, StoppedRunSendsWhatIsLeftNever) {
    Limit(100);
    Table({0, 50}, {0x01, 0x00});
    SteppedSerialWorker worker(engine, &target);
    while (worker.SingleStep()) {
    }
    RunEngineTestAccess::SetEnding(engine, true, true);
    Tick(100);  // the stop request jumped the clock to the limit
    EXPECT_FALSE(worker.SingleStep());
    EXPECT_EQ(Sent().size(), 2u);
}

// A step that comes between a stop's jump of the count to the limit and its
// finished flag sends no event the run never reached (it could open a valve
// at the stop), and ends the worker.
TEST_F(WorkersTest, AStepInTheMiddleOfAStopSendsNothingNotYetDue) {
    engine.BeginRun({{0x01, 0x03, 0x00}, {0, 5, 3'000}}, 3'000);
    SteppedSerialWorker worker(engine, &target);
    for (int i = 0; i < 6; ++i) engine.TickTimerProc();
    while (worker.SingleStep()) {
    }
    ASSERT_EQ(Sent().size(), 4u) << "the events at 0 and 5";
    engine.StopRun();
    engine.TickTimerProc();
    // The worker has not seen the stop's flags yet.
    RunEngineTestAccess::SetEnding(engine, false, false);
    EXPECT_FALSE(worker.SingleStep());
    EXPECT_EQ(Sent().size(), 5u) << "the run's end only";
    EXPECT_EQ(Sent().back(), "00840000");
}

// The controller lost mid-run: the worker asks the run to stop and ends with
// it at the next firing.
TEST_F(WorkersTest, AFailedReportStopsTheRunAndEndsTheWorkerWithIt) {
    engine.BeginRun({{0x01, 0x00}, {10, 50}}, 100);
    CTransmissionWorker worker(engine, &target);
    ASSERT_TRUE(worker.Start());
    emulator.Unplug();
    Tick(10);
    EXPECT_TRUE(StopAsked());
    engine.TickTimerProc();  // the next firing ends the run
    EXPECT_TRUE(engine.ReadEnding().finished);
    EXPECT_TRUE(engine.ReadEnding().stopped);
    EXPECT_FALSE(engine.StopRequested());
    EXPECT_TRUE(target.NextFinished(2'000));
}

// Ticks that come while a worker is in the middle of a step, after it read
// the count, wake it once more: none is missed, even when no tick follows.
TEST_F(WorkersTest, TicksDuringAStepWakeTheWorkerAgain) {
    struct SlowWorker : CRunWorkerThread {
        SlowWorker(CRunEngine& e, std::future<void> release)
            : CRunWorkerThread(e, nullptr), release(std::move(release)) {}
        ~SlowWorker() override { KillThread(); }
        bool SingleStep() override {
            const int count = m_engine.ReadRunTicks().count;
            if (steps++ == 0) {
                inFirstStep.set_value();
                release.wait();
            }
            lastRead = count;
            return false;
        }
        int NextWakeTick() const override { return lastRead + 1; }

        std::future<void> release;
        std::promise<void> inFirstStep;
        std::atomic<int> lastRead{-1};
        int steps = 0;
    };
    engine.BeginRun({}, 100);
    std::promise<void> release;
    SlowWorker worker(engine, release.get_future());
    std::future<void> inFirstStep = worker.inFirstStep.get_future();
    ASSERT_TRUE(worker.Start());
    inFirstStep.wait();
    for (int i = 0; i < 5; ++i) engine.TickTimerProc();
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (worker.lastRead != 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(worker.lastRead, 5);
}

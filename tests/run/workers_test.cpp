#include <future>

#include "run/clockworker.h"
#include "run/progressworker.h"
#include "run/transmissionworker.h"
#include "runfixture.h"

namespace {

// Stepped by hand, without their threads: one step per call.
struct SteppedSerialWorker : CTransmissionWorker {
    using CTransmissionWorker::CTransmissionWorker;
    using CTransmissionWorker::SingleStep;
};
struct SteppedStrokeWorker : CProgressWorker {
    using CProgressWorker::CProgressWorker;
    using CProgressWorker::SingleStep;
};
struct SteppedTimeWorker : CClockWorker {
    using CClockWorker::CClockWorker;
    using CClockWorker::SingleStep;
};

class WorkersTest : public RunFixture {
protected:
    // Moves the run clock to tick and wakes the workers, as the tick thread does.
    void Tick(int tick) {
        {
            std::lock_guard lock(engine.m_csTick);
            engine.m_TickCount = tick;
        }
        engine.m_TickSignal.Advance();
    }
    void Limit(int limit) {
        std::lock_guard lock(engine.m_csTick);
        engine.m_TickLimit = limit;
    }
    void Table(std::vector<int> ticks, std::vector<std::uint8_t> states) {
        std::lock_guard lock(engine.m_csTable);
        engine.m_EventTimes = std::move(ticks);
        engine.m_EventStates = std::move(states);
    }
    std::vector<CRecordingDC::Record> Drawn(CRecordingDC::Op op) {
        std::lock_guard gdi(target.DrawLock());
        return target.dc.Records(op);
    }

    QueuedRunTarget target;
};

const std::array<CRect, 8> kTwoLanes = [] {
    std::array<CRect, 8> lanes{};
    lanes[0] = {1, 151, 1000, 179};
    lanes[2] = {1, 351, 1000, 379};
    return lanes;
}();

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
    EXPECT_EQ(engine.m_OutputState, 0x0F);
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
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kTransmissionWorker);
    EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(WorkersTest, StoppedRunSendsWhatIsLeftNever) {
    Limit(100);
    Table({0, 50}, {0x01, 0x00});
    SteppedSerialWorker worker(engine, &target);
    while (worker.SingleStep()) {
    }
    {
        std::lock_guard lock(engine.m_csFinished);
        engine.m_bStopped = true;
        engine.m_bFinished = true;
    }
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
    {
        // The worker has not seen the stop's flags yet.
        std::lock_guard lock(engine.m_csFinished);
        engine.m_bFinished = false;
        engine.m_bStopped = false;
    }
    EXPECT_FALSE(worker.SingleStep());
    EXPECT_EQ(Sent().size(), 5u) << "the run's end only";
    EXPECT_EQ(Sent().back(), "00840000");
}

// The controller lost mid-run: the worker asks the run to stop and ends at
// once, without waiting for ticks that a stopping run may never bring.
TEST_F(WorkersTest, AFailedReportStopsTheRunAndEndsTheWorker) {
    engine.BeginRun({{0x01, 0x00}, {10, 50}}, 100);
    CTransmissionWorker worker(engine, &target);
    ASSERT_TRUE(worker.Start());
    emulator.Unplug();
    Tick(10);
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kTransmissionWorker);
    EXPECT_TRUE(engine.StopRequested());
    engine.TickTimerProc();  // the next firing ends the run
    EXPECT_TRUE(engine.m_bFinished);
    EXPECT_TRUE(engine.m_bStopped);
    EXPECT_FALSE(engine.StopRequested());
}

TEST_F(WorkersTest, ProgressStrokesFollowTheClock) {
    Limit(100);
    const CRect bar = kTwoLanes[0];
    SteppedStrokeWorker worker(engine, &target, &target.dc, bar, RGB(0, 0, 255), kTwoLanes);

    Tick(10);  // x = 1 + 999 × 10 / 100 = 100: columns 1 to 99 on both lanes
    worker.SingleStep();
    auto lines = Drawn(CRecordingDC::Op::NotXorVLine);
    ASSERT_EQ(lines.size(), 198u);
    EXPECT_EQ(lines.front().rect, (CRect{1, 151, 2, 179}));
    EXPECT_EQ(lines[98].rect, (CRect{99, 151, 100, 179}));
    EXPECT_EQ(lines[99].rect, (CRect{1, 351, 2, 379}));
    EXPECT_EQ(lines.front().color, RGB(0, 0, 255));

    worker.SingleStep();  // no new column: nothing drawn
    EXPECT_EQ(Drawn(CRecordingDC::Op::NotXorVLine).size(), 198u);
    Tick(100);
    worker.SingleStep();
    lines = Drawn(CRecordingDC::Op::NotXorVLine);
    EXPECT_EQ(lines.size(), 2u * 999);  // every column of both lanes once
    EXPECT_EQ(lines.back().rect, (CRect{999, 351, 1000, 379}));
}

TEST_F(WorkersTest, ProgressWithoutALimitDrawsNothingAndEnds) {
    CProgressWorker worker(engine, &target, &target.dc, kTwoLanes[0], RGB(0, 0, 255), kTwoLanes);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kProgressWorker);
    EXPECT_TRUE(Drawn(CRecordingDC::Op::NotXorVLine).empty());
}

TEST_F(WorkersTest, ElapsedTimeIsWrittenEveryFiftyTicks) {
    Limit(120);
    SteppedTimeWorker worker(engine, &target, &target.dc, {400, 10, 500, 30}, RGB(0, 0, 0));
    std::vector<std::pair<int, std::string>> written;
    for (int t : {0, 1, 49, 50, 51, 99, 100, 149, 120}) {
        Tick(t);
        const std::size_t before = target.dc.Records().size();
        worker.SingleStep();
        if (target.dc.Records().size() > before) written.emplace_back(t, target.dc.Records().back().text);
    }
    EXPECT_EQ(written, (std::vector<std::pair<int, std::string>>{{50, "00:00:01"}, {100, "00:00:02"}}));
    EXPECT_EQ(target.dc.Records().back().at, (CPoint{400, 10}));
    EXPECT_EQ(target.dc.Records().back().color, RGB(0, 0, 0));
}

// A compensated run's pre-roll of 2.01 s (101 ticks) counts down as a
// negative time before the experiment's own; progress waits for it.
TEST_F(WorkersTest, APreRollCountsDownAndDrawsNoProgress) {
    ASSERT_TRUE(engine.BeginRun({}, 101 + 100, 2'010));
    SteppedTimeWorker time(engine, &target, &target.dc, {400, 10, 500, 30}, RGB(0, 0, 0));
    SteppedStrokeWorker progress(engine, &target, &target.dc, kTwoLanes[0], RGB(0, 0, 255), kTwoLanes);
    std::vector<std::pair<int, std::string>> written;
    for (int t : {0, 1, 50, 51, 100, 101, 150, 151, 201}) {
        Tick(t);
        const std::size_t before = target.dc.Records(CRecordingDC::Op::TextOut).size();
        time.SingleStep();
        const auto texts = target.dc.Records(CRecordingDC::Op::TextOut);
        if (texts.size() > before) written.emplace_back(t, texts.back().text);
        if (t == 100) {
            progress.SingleStep();
            EXPECT_TRUE(Drawn(CRecordingDC::Op::NotXorVLine).empty()) << "still in the pre-roll";
        }
    }
    EXPECT_EQ(written, (std::vector<std::pair<int, std::string>>{{0, "-00:00:03"},
                                                                  {1, "-00:00:02"},
                                                                  {51, "-00:00:01"},
                                                                  {101, "00:00:00"},
                                                                  {151, "00:00:01"},
                                                                  {201, "00:00:02"}}));
    // The first time after the count-down clears the longer text first.
    const auto fills = target.dc.Records(CRecordingDC::Op::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (CRect{400, 10, 500, 30}));
    Tick(111);  // 10 of the experiment's 100 ticks: x = 100, as without a pre-roll
    progress.SingleStep();
    EXPECT_EQ(Drawn(CRecordingDC::Op::NotXorVLine).size(), 198u);
    EXPECT_EQ(engine.ReadProgress().tickLimit, 100);
    EXPECT_EQ(engine.ReadProgress().synCount, 10);
    engine.StopRun();
}

// A closed gate holds the worker back even at the run's end; opened, it
// draws the whole stroke and ends.
TEST_F(WorkersTest, ClosedGateHoldsTheStepBack) {
    Limit(100);
    CProgressWorker worker(engine, &target, &target.dc, kTwoLanes[0], RGB(0, 0, 255), kTwoLanes);
    ASSERT_TRUE(worker.Start());
    worker.ResetStep();
    Tick(100);
    EXPECT_EQ(target.NextFinished(100), -1);  // no step, so no end either
    EXPECT_TRUE(Drawn(CRecordingDC::Op::NotXorVLine).empty());
    worker.SetStep();
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kProgressWorker);
    EXPECT_EQ(Drawn(CRecordingDC::Op::NotXorVLine).size(), 2u * 999);
}

// What a repaint reads as the progress is the count of the last stroke
// drawn, not the clock: its fill then ends where the strokes end.
TEST_F(WorkersTest, ProgressPublishesTheCountItsStrokesReached) {
    Limit(100);
    const CRect bar{1, 151, 11, 179};  // ten columns: a new one every ten ticks
    std::array<CRect, 8> lanes{};
    lanes[0] = bar;
    SteppedStrokeWorker worker(engine, &target, &target.dc, bar, RGB(0, 0, 255), lanes);
    struct Case {
        int tick;
        int published;
        int columns;  // drawn so far
    };
    const Case cases[] = {{5, 0, 0}, {15, 15, 1}, {19, 15, 1}, {42, 42, 4}, {100, 100, 10}};
    for (const Case& c : cases) {
        Tick(c.tick);
        worker.SingleStep();
        EXPECT_EQ(engine.ReadProgress().synCount, c.published) << "tick " << c.tick;
        EXPECT_EQ(Drawn(CRecordingDC::Op::NotXorVLine).size(), std::size_t(c.columns)) << "tick " << c.tick;
        EXPECT_EQ(ProgressX(bar, c.published, 100), bar.left + c.columns) << "tick " << c.tick;
    }
}

// Ticks that come while a worker is in the middle of a step, after it read
// the count, wake it once more: none is missed, even when no tick follows.
TEST_F(WorkersTest, TicksDuringAStepWakeTheWorkerAgain) {
    struct SlowWorker : CRunWorkerThread {
        SlowWorker(CRunEngine& e, std::future<void> release)
            : CRunWorkerThread(e, nullptr, CRunTarget::kProgressWorker), release(std::move(release)) {}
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

#include <thread>

#include "run/rectthread.h"
#include "run/rtimethread.h"
#include "run/serialthread.h"
#include "runfixture.h"

namespace {

class WorkersTest : public RunFixture {
protected:
    // Moves the run clock to tick and wakes the workers, as the tick thread does.
    static void Tick(int tick) {
        {
            std::lock_guard lock(g_csTick);
            g_TickCount = tick;
        }
        g_TickSignal.Advance();
    }
    static void Limit(int limit) {
        std::lock_guard lock(g_csTick);
        g_TickLimit = limit;
    }
    static void Table(std::vector<int> ticks, std::vector<std::uint8_t> states) {
        std::lock_guard lock(g_csTable);
        g_EventTimes = std::move(ticks);
        g_EventStates = std::move(states);
    }
    // Waits until the emulator has logged n reports; their data.
    std::vector<std::string> SentWhen(std::size_t n) {
        for (int i = 0; i < 200; ++i) {
            auto sent = Sent();
            if (sent.size() >= n) return sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Sent();
    }
    std::vector<CRecordingDC::Record> Drawn(CRecordingDC::Op op) {
        std::lock_guard gdi(g_csGdiLock);
        return target.dc.Records(op);
    }

    QueuedRunTarget target;
};

}  // namespace

TEST_F(WorkersTest, EventsDueTogetherGoOutInConsecutiveSteps) {
    Limit(10);
    Table({0, 5, 5, 5, 10}, {0x01, 0x03, 0x07, 0x0F, 0x00});
    CSerialThread worker(&target);
    ASSERT_TRUE(worker.Start());

    EXPECT_EQ(SentWhen(2), (std::vector<std::string>{"00f00000", "0080cc01"}));  // the event at tick 0
    Tick(4);
    Tick(5);
    const std::vector<std::string> expected = {"00f00000", "0080cc01", "00f00000", "0080cc03",
                                               "00f00000", "0080cc07", "00f00000", "0080cc0f"};
    EXPECT_EQ(SentWhen(8), expected);
    EXPECT_EQ(g_OutputState, 0x0F);
    Tick(10);
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kTransmissionWorker);
    EXPECT_EQ(Sent().size(), 10u);
    EXPECT_EQ(Sent().back(), "0080cc00");  // the last event, due at the limit, went out
}

TEST_F(WorkersTest, EmptyTableSendsNothingAndEndsAtTheLimit) {
    Limit(3);
    CSerialThread worker(&target);
    ASSERT_TRUE(worker.Start());
    for (int t = 1; t <= 3; ++t) Tick(t);
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kTransmissionWorker);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(WorkersTest, StoppedRunSendsWhatIsLeftNever) {
    Limit(100);
    Table({0, 50}, {0x01, 0x00});
    CSerialThread worker(&target);
    ASSERT_TRUE(worker.Start());
    SentWhen(2);
    {
        std::lock_guard lock(g_csFinished);
        g_bStopped = true;
        g_bFinished = true;
    }
    Tick(100);  // the stop request jumped the clock to the limit
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kTransmissionWorker);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(WorkersTest, ProgressStrokesFollowTheClock) {
    Limit(100);
    const CRect bar{1, 151, 1000, 179};
    std::array<CRect, 8> lanes{};
    lanes[0] = bar;
    lanes[2] = {1, 351, 1000, 379};
    CRectThread worker(&target, &target.dc, bar, RGB(0, 0, 255), lanes);
    ASSERT_TRUE(worker.Start());

    Tick(10);  // x = 1 + 999 × 10 / 100 = 100: columns 1 to 99 on both lanes
    for (int i = 0; i < 200 && Drawn(CRecordingDC::Op::NotXorVLine).size() < 198; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto lines = Drawn(CRecordingDC::Op::NotXorVLine);
    ASSERT_EQ(lines.size(), 198u);
    EXPECT_EQ(lines.front().rect, (CRect{1, 151, 2, 179}));
    EXPECT_EQ(lines[98].rect, (CRect{99, 151, 100, 179}));
    EXPECT_EQ(lines[99].rect, (CRect{1, 351, 2, 379}));
    EXPECT_EQ(lines.front().color, RGB(0, 0, 255));

    Tick(10);  // no new column: nothing drawn
    Tick(100);
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kProgressWorker);
    lines = Drawn(CRecordingDC::Op::NotXorVLine);
    EXPECT_EQ(lines.size(), 2u * 999);  // every column of both lanes once
    EXPECT_EQ(lines.back().rect, (CRect{999, 351, 1000, 379}));
}

TEST_F(WorkersTest, ProgressWithoutALimitDrawsNothingAndEnds) {
    std::array<CRect, 8> lanes{};
    lanes[0] = {1, 151, 1000, 179};
    CRectThread worker(&target, &target.dc, lanes[0], RGB(0, 0, 255), lanes);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(target.NextFinished(2'000), CRunTarget::kProgressWorker);
    EXPECT_TRUE(Drawn(CRecordingDC::Op::NotXorVLine).empty());
}

// Stepped by hand, without its thread: one step per tick value.
struct SteppedTimeWorker : CRTimeThread {
    using CRTimeThread::CRTimeThread;
    using CRTimeThread::SingleStep;
};

TEST_F(WorkersTest, ElapsedTimeIsWrittenEveryFiftyTicks) {
    Limit(120);
    SteppedTimeWorker worker(&target, &target.dc, {400, 10, 500, 30}, RGB(0, 0, 0));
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

TEST_F(WorkersTest, ClosedGateHoldsTheStepBack) {
    Limit(100);
    std::array<CRect, 8> lanes{};
    lanes[0] = {1, 151, 1000, 179};
    CRectThread worker(&target, &target.dc, lanes[0], RGB(0, 0, 255), lanes);
    ASSERT_TRUE(worker.Start());
    worker.ResetStep();
    Tick(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Drawn(CRecordingDC::Op::NotXorVLine).empty());
    worker.SetStep();
    for (int i = 0; i < 200 && Drawn(CRecordingDC::Op::NotXorVLine).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Drawn(CRecordingDC::Op::NotXorVLine).size(), 499u);
}

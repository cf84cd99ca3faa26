#include "run/rundisplay.h"

#include "runfixture.h"
#include "runenginetestaccess.h"

namespace {

class RunDisplayTest : public RunFixture {
protected:
    // Moves the run clock to tick, as the tick thread does.
    void Tick(int tick) { RunEngineTestAccess::SetTicks(engine, tick); }
    void Limit(int limit) { RunEngineTestAccess::SetLimit(engine, limit); }
    std::vector<CRecordingDC::Record> Strokes() const { return dc.Records(CRecordingDC::Op::NotXorVLine); }
    void Draw() { display.DrawProgress(dc, kTwoLanes[0], kTwoLanes, RGB(0, 0, 255)); }

    static constexpr CRect kTimeRect{400, 10, 500, 30};
    static inline const std::array<CRect, 8> kTwoLanes = [] {
        std::array<CRect, 8> lanes{};
        lanes[0] = {1, 151, 1000, 179};
        lanes[2] = {1, 351, 1000, 379};
        return lanes;
    }();

    CRecordingDC dc;
    CRunDisplay display{engine};
};

}  // namespace

TEST_F(RunDisplayTest, ProgressStrokesFollowTheClock) {
    Limit(100);
    Tick(10);  // x = 1 + 999 × 10 / 100 = 100: columns 1 to 99 on both lanes
    Draw();
    auto lines = Strokes();
    ASSERT_EQ(lines.size(), 198u);
    EXPECT_EQ(lines.front().rect, (CRect{1, 151, 2, 179}));
    EXPECT_EQ(lines[98].rect, (CRect{99, 151, 100, 179}));
    EXPECT_EQ(lines[99].rect, (CRect{1, 351, 2, 379}));
    EXPECT_EQ(lines.front().color, RGB(0, 0, 255));

    Draw();  // no new column: nothing drawn
    EXPECT_EQ(Strokes().size(), 198u);
    Tick(100);
    Draw();
    lines = Strokes();
    EXPECT_EQ(lines.size(), 2u * 999);  // every column of both lanes once
    EXPECT_EQ(lines.back().rect, (CRect{999, 351, 1000, 379}));
}

TEST_F(RunDisplayTest, ProgressWithoutALimitDrawsNothing) {
    Tick(10);
    Draw();
    EXPECT_TRUE(Strokes().empty());
}

TEST_F(RunDisplayTest, ElapsedTimeIsWrittenEveryFiftyTicks) {
    Limit(120);
    std::vector<std::pair<int, std::string>> written;
    for (int t : {0, 1, 49, 50, 51, 99, 100, 149, 120}) {
        Tick(t);
        const std::size_t before = dc.Records().size();
        display.DrawClock(dc, kTimeRect, RGB(0, 0, 0));
        if (dc.Records().size() > before) written.emplace_back(t, dc.Records().back().text);
    }
    EXPECT_EQ(written, (std::vector<std::pair<int, std::string>>{{50, "00:00:01"}, {100, "00:00:02"}}));
    EXPECT_EQ(dc.Records().back().at, (CPoint{400, 10}));
    EXPECT_EQ(dc.Records().back().color, RGB(0, 0, 0));
}

// A compensated run's pre-roll of 2.01 s (101 ticks) counts down as a
// negative time before the experiment's own; progress waits for it.
TEST_F(RunDisplayTest, APreRollCountsDownAndDrawsNoProgress) {
    ASSERT_TRUE(engine.BeginRun({}, 101 + 100, 2'010));
    std::vector<std::pair<int, std::string>> written;
    for (int t : {0, 1, 50, 51, 100, 101, 150, 151, 201}) {
        Tick(t);
        const std::size_t before = dc.Records(CRecordingDC::Op::TextOut).size();
        display.DrawClock(dc, kTimeRect, RGB(0, 0, 0));
        const auto texts = dc.Records(CRecordingDC::Op::TextOut);
        if (texts.size() > before) written.emplace_back(t, texts.back().text);
        if (t == 100) {
            Draw();
            EXPECT_TRUE(Strokes().empty()) << "still in the pre-roll";
        }
    }
    EXPECT_EQ(written, (std::vector<std::pair<int, std::string>>{{0, "-00:00:03"},
                                                                  {1, "-00:00:02"},
                                                                  {51, "-00:00:01"},
                                                                  {101, "00:00:00"},
                                                                  {151, "00:00:01"},
                                                                  {201, "00:00:02"}}));
    // The first time after the count-down clears the longer text first.
    const auto fills = dc.Records(CRecordingDC::Op::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, kTimeRect);
    Tick(111);  // 10 of the experiment's 100 ticks: x = 100, as without a pre-roll
    Draw();
    EXPECT_EQ(Strokes().size(), 198u);
    EXPECT_EQ(engine.ReadProgress().tickLimit, 100);
    EXPECT_EQ(display.Progress().count, 10);
    EXPECT_EQ(display.Progress().limit, 100);
    engine.StopRun();
}

// What a repaint reads as the progress is the count of the last stroke
// drawn, not the clock: its fill then ends where the strokes end.
TEST_F(RunDisplayTest, ProgressIsTheCountTheStrokesReached) {
    Limit(100);
    const CRect bar{1, 151, 11, 179};  // ten columns: a new one every ten ticks
    std::array<CRect, 8> lanes{};
    lanes[0] = bar;
    struct Case {
        int tick;
        int shown;
        int columns;  // drawn so far
    };
    const Case cases[] = {{5, 0, 0}, {15, 15, 1}, {19, 15, 1}, {42, 42, 4}, {100, 100, 10}};
    for (const Case& c : cases) {
        Tick(c.tick);
        display.DrawProgress(dc, bar, lanes, RGB(0, 0, 255));
        EXPECT_EQ(display.Progress().count, c.shown) << "tick " << c.tick;
        EXPECT_EQ(Strokes().size(), std::size_t(c.columns)) << "tick " << c.tick;
        EXPECT_EQ(ProgressX(bar, c.shown, 100), bar.left + c.columns) << "tick " << c.tick;
    }
    display.Reset();
    EXPECT_EQ(display.Progress().count, 0);
}

// The engine is asked for news no sooner than something new is due: the
// next column (every kStrokeTicks at most), the next second, the run's end.
TEST_F(RunDisplayTest, NextTickIsTheFirstThatDrawsSomething) {
    Limit(1'000);
    const CRect wide{0, 0, 10'000, 10};  // ten columns a tick
    const CRect narrow{0, 0, 10, 10};    // a column every hundred ticks
    struct Case {
        CRect area;
        int drawnTo;  // the tick drawn at
        int next;
    };
    const Case cases[] = {
        {wide, 0, CRunDisplay::kStrokeTicks},
        {wide, 12, 12 + CRunDisplay::kStrokeTicks},
        {narrow, 0, 50},     // the next second comes first
        {narrow, 50, 100},   // then the next column
        {narrow, 990, 1'000},  // the run's end
    };
    for (const Case& c : cases) {
        display.Reset();
        Tick(c.drawnTo);
        display.DrawProgress(dc, c.area, {c.area}, RGB(0, 0, 255));
        display.DrawClock(dc, kTimeRect, RGB(0, 0, 0));
        EXPECT_EQ(display.NextTick(c.area), c.next) << c.area.Width() << " at " << c.drawnTo;
    }
}

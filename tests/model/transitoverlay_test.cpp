#include "model/transitoverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "platform/recordingdc.h"
#include "scripteduiservices.h"

namespace {

using Op = CRecordingDC::Op;
using Record = CRecordingDC::Record;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// An experiment of 80 s whose channel bars are 401 columns from x = 100
// (400 columns to 80 s: one column is 200 ms), y 151 to 179.
class TransitDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(80'000);
    }

    // Intervals (channel, start ms, stop ms), laid out on the bars.
    void Intervals(const std::vector<std::tuple<int, int, int>>& intervals) {
        doc.RemoveAllIntervals();
        for (auto [c, a, b] : intervals) {
            auto unit = MakeUnit(c, a, b);
            unit->m_fStart = float(a) / float(doc.ExperimentTime());
            unit->m_fStop = float(b) / float(doc.ExperimentTime());
            doc.AddInterval(*unit);
        }
        layout.Layout(doc, kRow);
        ASSERT_EQ(layout.GetChannel(0)->m_rcBar, kBar);
    }
    // Delays in seconds on channels 0 to 7, with a chamber volume or not (flow 2 ml/min).
    void Rig(std::array<double, kTransitChannels> seconds,
             std::optional<double> chamberUl = std::nullopt) {
        const Checked<TransitRig> rig = RigFromDelays(seconds, 2.0, chamberUl);
        ASSERT_TRUE(rig.value) << rig.error;
        {
            TransitSettings changed = doc.Transit();
            changed.rig = *rig.value;
            doc.SetTransit(changed);
        }
    }
    std::vector<Record> Drawn(RunProgress progress = {}) {
        CRecordingDC dc;
        layout.Draw(doc, &dc, progress);
        return dc.Records();
    }
    // The records after those of a drawing without a rig, which must come first.
    std::vector<Record> Added(const std::vector<Record>& plain, const std::vector<Record>& drawn) {
        EXPECT_GE(drawn.size(), plain.size());
        if (drawn.size() < plain.size()) return {};
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), drawn.begin()));
        return {drawn.begin() + std::ptrdiff_t(plain.size()), drawn.end()};
    }

    static constexpr CRect kRow{99, 100, 501, 200};
    static constexpr CRect kBar{100, 151, 501, 179};
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentLayout layout;
};

Record Frame(const CRect& rc) {
    return {Op::FrameRect, rc, CTransitOverlay::kValveColor, {}, {}};
}

}  // namespace

TEST_F(TransitDrawingTest, OutlinesAreTheIntervalsMovedEarlierByTheirChannelsDelay) {
    struct Case {
        const char* what;
        int start, stop;  // ms, channel 0
        double delay;     // s
        std::vector<Record> outlines;
    };
    // 20 s to 40 s is columns 200 to 300.
    const Case cases[] = {
        {"5 s: 25 columns", 20'000, 40'000, 5.0, {Frame({175, 151, 275, 179})}},
        {"nearest column: 1.11 s is 5.55", 20'000, 40'000, 1.11, {Frame({194, 151, 294, 179})}},
        {"longer than the interval, cut", 20'000, 40'000, 30.0, {Frame({100, 151, 150, 179})}},
        {"cut at the bar's left edge", 5'000, 10'000, 8.0, {Frame({100, 151, 110, 179})}},
        {"closes as the bar begins", 0, 5'000, 5.0, {}},
        {"closes before the bar begins", 0, 5'000, 6.0, {}},
    };
    for (const Case& c : cases) {
        Intervals({{0, c.start, c.stop}});
        doc.SetTransit({});
        const std::vector<Record> plain = Drawn();
        Rig({c.delay, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Added(plain, Drawn()), c.outlines) << c.what;
    }
}

TEST_F(TransitDrawingTest, EveryIntervalOnAChannelWithADelayHasItsOutlineOverAllIntervals) {
    Intervals({{0, 20'000, 40'000}, {0, 45'000, 50'000}, {1, 10'000, 20'000}, {2, 10'000, 20'000}});
    const std::vector<Record> plain = Drawn();
    Rig({5.0, 0, 2.0, 0, 0, 0, 0, 0});
    // Channel 1 has no delay: its valve opens with the interval, nothing to show.
    const std::vector<Record> outlines = {Frame({175, 151, 275, 179}), Frame({300, 151, 325, 179}),
                                          Frame({140, 351, 190, 379})};
    EXPECT_EQ(Added(plain, Drawn()), outlines);

    // One channel's repaint draws its own outlines over its intervals.
    CRecordingDC dc;
    layout.DrawChannel(doc, 0, &dc);
    const std::vector<Record> records = dc.Records();
    ASSERT_EQ(records.size(), 2u + 2 + 2);  // bar, frame, two intervals, two outlines
    EXPECT_EQ(std::vector<Record>(records.begin() + 4, records.end()),
              (std::vector<Record>{outlines[0], outlines[1]}));
}

TEST_F(TransitDrawingTest, WithoutDelaysTheDrawingIsAsWithoutARig) {
    Intervals({{0, 20'000, 40'000}, {3, 0, 80'000}});
    const std::vector<Record> plain = Drawn();
    const RunProgress during{1'500, 4'000};
    const std::vector<Record> plainDuring = Drawn(during);
    CRecordingDC channel;
    layout.DrawChannel(doc, 0, &channel);

    // A chamber, a flow and compensation, but no channel with a delay.
    Rig({0, 0, 0, 0, 0, 0, 0, 0}, 100.0);
    {
        TransitSettings changed = doc.Transit();
        changed.compensate = true;
        doc.SetTransit(changed);
    }
    EXPECT_EQ(Drawn(), plain);
    EXPECT_EQ(Drawn(during), plainDuring);
    CRecordingDC again;
    layout.DrawChannel(doc, 0, &again);
    EXPECT_EQ(again.Records(), channel.Records());

    // Delays, but no experiment time to place them on.
    Rig({5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0}, 100.0);
    doc.SetExperimentTime(0);
    const std::vector<Record> noTime = Drawn();
    doc.SetTransit({});
    EXPECT_EQ(noTime, Drawn());
}

TEST_F(TransitDrawingTest, WashInFadesInOverThreeExchangeTimesOnlyWithAChamber) {
    Intervals({{0, 20'000, 40'000}, {1, 20'000, 25'000}});
    const std::vector<Record> plain = Drawn();
    Rig({5.0, 5.0, 0, 0, 0, 0, 0, 0});
    const std::vector<Record> noChamber = Added(plain, Drawn());
    EXPECT_EQ(std::count_if(noChamber.begin(), noChamber.end(),
                            [](const Record& r) { return r.op == Op::FillRect; }),
              0);

    // 100 µl at 2 ml/min: τ = 3 s, the wash-in 9 s = 45 columns.
    Rig({5.0, 5.0, 0, 0, 0, 0, 0, 0}, 100.0);
    const std::vector<Record> added = Added(plain, Drawn());
    std::vector<Record> strips[2];
    for (const Record& r : added) {
        if (r.op == Op::FillRect) strips[r.rect.top == 165 ? 0 : 1].push_back(r);
    }
    // The strips come before the outlines, which stay on top.
    EXPECT_EQ(added.back().op, Op::FrameRect);
    EXPECT_EQ(added[added.size() - 2].op, Op::FrameRect);

    // Channel 0: twelve strips tiling columns 200 to 245, from nearly the
    // bar's white to nearly the interval's green.
    ASSERT_EQ(strips[0].size(), std::size_t(CTransitOverlay::kMaxWashInStrips));
    int x = 200;
    double previousLevel = 0;
    for (std::size_t k = 0; k < strips[0].size(); ++k) {
        const Record& strip = strips[0][k];
        EXPECT_EQ(strip.rect.left, x) << k;
        EXPECT_GT(strip.rect.right, strip.rect.left) << k;
        EXPECT_EQ(strip.rect.top, 165) << "the bar's lower half";
        EXPECT_EQ(strip.rect.bottom, 179);
        x = strip.rect.right;
        // The chamber's share at the strip's middle, 1 - e^(-t/τ).
        const double level = 1.0 - std::exp(-3.0 * (double(k) + 0.5) / 12.0);
        EXPECT_GT(level, previousLevel);
        previousLevel = level;
        EXPECT_EQ(strip.color, BlendColor(kWhite, kGreen, level)) << k;
    }
    EXPECT_EQ(x, 245);
    EXPECT_EQ(strips[0].front().color, RGB(225, 240, 225));
    EXPECT_EQ(strips[0].back().color, RGB(14, 135, 14));

    // Channel 1's interval is 25 columns long: the chamber never fills, the
    // strips end with it.
    ASSERT_FALSE(strips[1].empty());
    EXPECT_EQ(strips[1].front().rect.left, 200);
    EXPECT_EQ(strips[1].back().rect.right, 225);
    EXPECT_LT(strips[1].size(), strips[0].size());
}

TEST_F(TransitDrawingTest, TheRunsPassedPartTakesTheColoursTheProgressPenMakes) {
    Intervals({{0, 20'000, 40'000}});
    Rig({5.0, 0, 0, 0, 0, 0, 0, 0}, 100.0);
    const COLORREF valve = CTransitOverlay::kValveColor;
    const COLORREF passed = NotXorColor(valve, kBlue);
    struct Case {
        int count;
        std::vector<Record> outline;  // the records after the interval's strips
    };
    const CRect rc{175, 151, 275, 179};
    // 4 000 ticks to 401 columns: count 1 000 is column 100 + 100.
    const Case cases[] = {
        {0, {Frame(rc)}},
        {700, {Frame(rc)}},  // column 170: not yet at the outline
        {1'000,
         {Frame(rc),
          {Op::FillRect, {175, 151, 176, 179}, passed, {}, {}},
          {Op::FillRect, {175, 151, 200, 152}, passed, {}, {}},
          {Op::FillRect, {175, 178, 200, 179}, passed, {}, {}}}},
        {2'000, {{Op::FrameRect, rc, passed, {}, {}}}},  // column 300: all passed
    };
    for (const Case& c : cases) {
        const std::vector<Record> drawn = Drawn({c.count, 4'000});
        const auto firstOutline = std::find_if(drawn.begin(), drawn.end(), [](const Record& r) {
            return r.op == Op::FrameRect && r.rect.left == 175;
        });
        ASSERT_NE(firstOutline, drawn.end()) << c.count;
        EXPECT_EQ(std::vector<Record>(firstOutline, drawn.end()), c.outline) << c.count;
    }
    // The elapsed interval's colour is what the pen makes of its green.
    EXPECT_EQ(NotXorColor(kGreen, kBlue), CChannel().m_brElapsed.color);
    EXPECT_EQ(NotXorColor(kWhite, kBlue), kBlue);
}

TEST(BlendColorTest, EachByteMovesItsShareOfTheWay) {
    EXPECT_EQ(BlendColor(RGB(255, 255, 255), RGB(0, 128, 0), 0.0), RGB(255, 255, 255));
    EXPECT_EQ(BlendColor(RGB(255, 255, 255), RGB(0, 128, 0), 1.0), RGB(0, 128, 0));
    EXPECT_EQ(BlendColor(RGB(255, 255, 255), RGB(0, 128, 0), 0.5), RGB(128, 192, 128));
    EXPECT_EQ(BlendColor(RGB(10, 20, 30), RGB(30, 20, 10), 0.25), RGB(15, 20, 25));
    EXPECT_EQ(BlendColor(RGB(10, 20, 30), RGB(30, 20, 10), 7.0), RGB(30, 20, 10));  // held to 0..1
}

// The valve times the status bar shows for the times under the pointer.
TEST(DocValveTimesTest, EarlierByTheDelayAndOnTheRunsClockWhenCompensated) {
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetExperimentTime(60'000);
    EXPECT_FALSE(doc.ValveTimes(0, 20'000, 40'000)) << "no rig";

    // Delays 5 s, 12 s and 20 s on channels 0 to 2; intervals on 0 and 1.
    {
        TransitSettings changed = doc.Transit();
        changed.rig.delayMs = {5'000, 12'000, 20'000, 0, 0, 0, 0, 0};
        doc.SetTransit(changed);
    }
    doc.AddInterval(*MakeUnit(0, 30'000, 40'000));
    doc.AddInterval(*MakeUnit(1, 30'000, 40'000));
    struct Case {
        bool compensate;
        int channel, start, stop;
        std::optional<std::pair<int, int>> valve;
    };
    const Case cases[] = {
        {false, 0, 20'000, 40'000, {{15'000, 35'000}}},
        {false, 0, 3'000, 3'000, {{-2'000, -2'000}}},    // before the run's start
        {false, 3, 20'000, 40'000, {{20'000, 40'000}}},  // no delay of its own
        // Pre-roll 12 s, the largest delay among channels 0 and 1.
        {true, 0, 20'000, 40'000, {{27'000, 47'000}}},
        {true, 0, 3'000, 3'000, {{10'000, 10'000}}},
        {true, 1, 0, 0, {{0, 0}}},
        // Channel 2 counts as used once an interval is marked on it: 20 s.
        {true, 2, 0, 10'000, {{0, 10'000}}},
        {true, 3, 0, 10'000, {{12'000, 22'000}}},
        {false, 8, 0, 10'000, std::nullopt},  // no such channel
        {true, -1, 0, 10'000, std::nullopt},
    };
    for (const Case& c : cases) {
        {
            TransitSettings changed = doc.Transit();
            changed.compensate = c.compensate;
            doc.SetTransit(changed);
        }
        const std::optional<ValveInterval> valve = doc.ValveTimes(c.channel, c.start, c.stop);
        ASSERT_EQ(valve.has_value(), c.valve.has_value()) << c.channel << " from " << c.start;
        if (!valve) continue;
        EXPECT_EQ(valve->channel, c.channel);
        EXPECT_EQ(std::make_pair(valve->open, valve->close), *c.valve)
            << c.channel << " from " << c.start;
    }
}

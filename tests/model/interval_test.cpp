#include "model/interval.h"

#include <gtest/gtest.h>

#include "platform/recordingdc.h"

namespace {

const CRect kBar{1, 151, 1000, 179};  // inner bar of channel 0 in the row (0, 100, 1000, 200)
const COLORREF kGreen = RGB(0, 128, 0);
const COLORREF kOrange = RGB(255, 127, 0);

}  // namespace

TEST(IntervalTest, SetTimesKeepsDurationAndTicks) {
    CInterval unit(3);
    unit.SetTimes(1'010, 2'049);
    EXPECT_EQ(unit.m_nDuration, 1'039);
    EXPECT_EQ(unit.m_nStartTick, 50);
    EXPECT_EQ(unit.m_nStopTick, 102);
    EXPECT_EQ(unit.m_nDurationTick, 51);
}

TEST(IntervalTest, SetGeometryMapsFractionsOntoTheBarColumns) {
    struct Case {
        float start, stop;
        int left, right;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1, 999},  // 1 + 998 × 1.0: the bar's last column
        {0.5f, 0.75f, 500, 749},
        {0.001f, 0.999f, 1, 998},  // truncated toward zero
    };
    for (const Case& c : cases) {
        CInterval unit(0);
        unit.m_fStart = c.start;
        unit.m_fStop = c.stop;
        unit.SetGeometry(kBar);
        EXPECT_EQ(unit.m_rect, (CRect{c.left, 151, c.right, 179})) << c.start << ' ' << c.stop;
        EXPECT_EQ(unit.m_rcBar, kBar);
    }
}

TEST(IntervalTest, DrugNamesAreCutAtACharacterBoundary) {
    const std::string thirty(30, 'x');
    const std::string eAcute = "\xC3\xA9";       // 2 bytes
    const std::string kanji = "\xE8\x96\xAC";    // 3 bytes
    struct Case {
        std::string given, stored;
    };
    const Case cases[] = {
        {thirty, std::string(24, 'x')},
        {std::string(22, 'a') + eAcute, std::string(22, 'a') + eAcute},  // exactly 24 bytes
        {std::string(23, 'a') + eAcute, std::string(23, 'a')},          // é would be split
        {[&] { std::string s; for (int i = 0; i < 9; ++i) s += kanji; return s; }(),
         [&] { std::string s; for (int i = 0; i < 8; ++i) s += kanji; return s; }()},
        {std::string("ACh\0tail", 8), "ACh"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CInterval unit;
        unit.SetDrug(c.given);
        EXPECT_EQ(unit.Drug(), c.stored) << c.given;
        EXPECT_EQ(unit.m_szDrug.back(), '\0');
    }
}

TEST(IntervalTest, DrugFieldWithoutTerminatorIsReadWithinItsBytes) {
    CInterval unit;
    unit.m_szDrug.fill('z');  // as a damaged file might hold it
    EXPECT_EQ(unit.Drug(), std::string(25, 'z'));
}

// An interval from tick 10 to tick 20 of 100, drawn at several progress counts.
TEST(IntervalTest, DrawSplitsTheBarAtTheProgress) {
    struct Case {
        int g;
        std::vector<CRecordingDC::Record> fills;
    };
    CInterval unit(0);
    unit.SetTimes(200, 400);
    unit.m_fStart = 0.1f;
    unit.m_fStop = 0.2f;
    unit.SetGeometry(kBar);  // m_rect (100, 151, 200, 179)
    using Op = CRecordingDC::Op;
    const CRect r = unit.m_rect;
    ASSERT_EQ(r, (CRect{100, 151, 200, 179}));
    const Case cases[] = {
        {0, {{Op::FillRect, r, kGreen, {}, {}}}},
        {5, {{Op::FillRect, r, kGreen, {}, {}}}},
        // start tick = g: split at x = 1 + 999 × 10 / 100 = 100
        {10, {{Op::FillRect, {100, 151, 200, 179}, kGreen, {}, {}},
              {Op::FillRect, {100, 151, 100, 179}, kOrange, {}, {}}}},
        {15, {{Op::FillRect, {150, 151, 200, 179}, kGreen, {}, {}},
              {Op::FillRect, {100, 151, 150, 179}, kOrange, {}, {}}}},
        {20, {{Op::FillRect, r, kOrange, {}, {}}}},  // stop tick = g
        {60, {{Op::FillRect, r, kOrange, {}, {}}}},
    };
    for (const Case& c : cases) {
        CRecordingDC dc;
        unit.Draw(&dc, {c.g, 100});
        EXPECT_EQ(dc.Records(Op::FillRect), c.fills) << "g = " << c.g;
    }
}

TEST(IntervalTest, ProgressWithoutALimitStaysAtTheLeftEdge) {
    EXPECT_EQ(ProgressX(kBar, 50, 0), 1);
    EXPECT_EQ(ProgressX(kBar, 50, 100), 500);
    // 64-bit product: width × count overflows 32 bits here.
    EXPECT_EQ(ProgressX({0, 0, 100'000, 1}, 50'000, 100'000), 50'000);
}

/*
 * Checks how an interval stores its times and drug name, and how a progress count becomes an x
 * coordinate. SetTimes and SetDrug fill public fields that the tests also read or overwrite
 * directly, so the stored bytes are covered as well as what Drug returns.
 */
#include "model/interval.h"

#include <gtest/gtest.h>


namespace {

const CRect kBar{1, 151, 1000, 179};  // inner bar of channel 0 in the row (0, 100, 1000, 200)

}  // namespace

TEST(IntervalTest, SetTimesKeepsDurationAndTicks) {
    CInterval unit(3);
    // Ticks match whole steps of 20: 1,010 gives 50 and 2,049 gives 102. The duration's ticks
    // follow from 1,039 itself, giving 51, not from 102 - 50 = 52.
    unit.SetTimes(1'010, 2'049);
    EXPECT_EQ(unit.m_nDuration, 1'039);
    EXPECT_EQ(unit.m_nStartTick, 50);
    EXPECT_EQ(unit.m_nStopTick, 102);
    EXPECT_EQ(unit.m_nDurationTick, 51);
}

TEST(IntervalTest, DrugNamesAreCutAtACharacterBoundary) {
    const std::string thirty(30, 'x');
    const std::string eAcute = "\xC3\xA9";       // 2 bytes
    const std::string kanji = "\xE8\x96\xAC";    // 3 bytes
    struct Case {
        std::string given, stored;
    };
    // The 25-byte field leaves 24 bytes for text, so nine 3-byte characters (27) are cut to eight.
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

TEST(IntervalTest, ProgressWithoutALimitStaysAtTheLeftEdge) {
    EXPECT_EQ(ProgressX(kBar, 50, 0), 1);
    // 999 × 50 / 100 truncates to 499, plus the left edge at 1.
    EXPECT_EQ(ProgressX(kBar, 50, 100), 500);
    // 64-bit product: width × count overflows 32 bits here.
    EXPECT_EQ(ProgressX({0, 0, 100'000, 1}, 50'000, 100'000), 50'000);
}

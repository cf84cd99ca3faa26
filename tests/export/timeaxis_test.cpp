#include "export/timeaxis.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(TimeAxisTest, TickStepIsTheSmallestThatKeepsToTheTicksAllowed) {
    const std::tuple<int, int, int> cases[] = {
        // experiment time, ticks allowed, step (ms)
        {30, 10, 10},                     // a few hundredths
        {3'000, 12, 500},                 // a few seconds
        {60'000, 12, 5'000},              // the demonstration's minute
        {90 * 60'000, 10, 10 * 60'000},   // an hour and a half
        {86'399'990, 11, 2 * 3'600'000},  // 23:59:59.99
        {86'399'990, 1, 12 * 3'600'000},  // too few ticks for any step: the largest
        {0, 10, 0},                       // no experiment time
    };
    for (const auto& [expTime, maxTicks, step] : cases) {
        EXPECT_EQ(CTimeAxis::TickStepMs(expTime, maxTicks), step)
            << expTime << " ms, " << maxTicks << " ticks";
    }
}

TEST(TimeAxisTest, TicksRunFromZeroByTheStepUpToTheEnd) {
    const CTimeAxis axis({100, 0, 501, 10}, 23'500);
    EXPECT_EQ(axis.Ticks(5), (std::vector<int>{0, 5'000, 10'000, 15'000, 20'000}));
    EXPECT_EQ(CTimeAxis({100, 0, 501, 10}, 0).Ticks(5), std::vector<int>{0});
}

TEST(TimeAxisTest, TimesMapOntoTheBarAsIntervalsArePlaced) {
    // 400 columns after the first for 80 s: 200 ms a column.
    const CTimeAxis axis({100, 0, 501, 10}, 80'000);
    EXPECT_EQ(axis.X(0), 100);
    EXPECT_EQ(axis.X(200), 101);
    EXPECT_EQ(axis.X(40'000), 300);
    EXPECT_EQ(axis.X(80'000), 500);
    EXPECT_EQ(CTimeAxis({100, 0, 501, 10}, 0).X(5'000), 100);
}

}  // namespace

/*
 * Checks that CLabelLanes gives each span the lowest lane with room for it, or std::nullopt when
 * no lane has any.
 */
#include "export/labellanes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(LabelLanesTest, ALabelTakesTheFirstLaneWhereItKeepsTheGap) {
    CLabelLanes lanes(2, 10);
    EXPECT_EQ(lanes.Place(0, 50), 0);
    EXPECT_EQ(lanes.Place(55, 100), 1);  // 5 after the first: too close
    EXPECT_EQ(lanes.Place(60, 90), 0);   // the gap kept exactly
    // Lane 0 ends at 90 and lane 1 at 100; 95 is too close to both.
    EXPECT_EQ(lanes.Place(95, 120), std::nullopt);
    EXPECT_EQ(lanes.Place(100, 130), 0);
}

TEST(LabelLanesTest, ALabelLeftOfOneAlreadyPlacedNeverGoesUnderIt) {
    CLabelLanes lanes(1, 4);
    EXPECT_EQ(lanes.Place(100, 150), 0);
    EXPECT_EQ(lanes.Place(0, 40), std::nullopt);
    EXPECT_EQ(CLabelLanes(0, 4).Place(0, 10), std::nullopt);
}

}  // namespace

/*
 * Checks the rectangle's edge rules, its normalizing of swapped edges, and its moving and
 * shrinking. Left and top belong to the rectangle, right and bottom do not.
 */
#include "platform/rect.h"

#include <gtest/gtest.h>

TEST(RectTest, RightAndBottomEdgesAreOutside) {
    const CRect r{10, 20, 30, 40};
    struct Case {
        CPoint pt;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},  {{29, 39}, true},  {{30, 20}, false},
        {{10, 40}, false}, {{9, 25}, false},  {{15, 19}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.PtInRect(c.pt), c.inside) << c.pt;
}

TEST(RectTest, NormalizeSwapsReversedEdges) {
    CRect r{30, 40, 10, 20};
    EXPECT_FALSE(r.PtInRect({15, 25}));
    r.NormalizeRect();
    EXPECT_EQ(r, (CRect{10, 20, 30, 40}));
    EXPECT_TRUE(r.PtInRect({15, 25}));
}

// Deflating by 1 moves all four edges inward, so a width of 15 becomes 13; offsetting keeps the
// size.
TEST(RectTest, DeflateAndOffset) {
    CRect r{0, 0, 15, 15};
    r.DeflateRect(1, 1);
    EXPECT_EQ(r, (CRect{1, 1, 14, 14}));
    r.OffsetRect(5, 200);
    EXPECT_EQ(r, (CRect{6, 201, 19, 214}));
    EXPECT_EQ(r.Width(), 13);
    // No width is enough to be empty, whatever the height.
    EXPECT_TRUE((CRect{5, 0, 5, 10}).IsRectEmpty());
    EXPECT_TRUE(CRect{}.IsRectNull());
}

/*
 * Checks the arithmetic of CZoomMapping: scroll steps derived from a total size, the viewport
 * origin for a client area, and point and rectangle conversion both ways. SetZoomSizes must
 * succeed before OnPrepareDC, which sets the origin that LPtoDP adds and DPtoLP takes off again.
 * The cases build their own mapping, so no sizes or centring carry over from one to the next.
 */
#include "timeline/zoommapping.h"

#include <gtest/gtest.h>

// Global, so that GoogleTest's messages find it beside CSize.
static std::ostream& operator<<(std::ostream& os, const CSize& s) {
    return os << '(' << s.cx << ", " << s.cy << ')';
}

TEST(ZoomMappingTest, ScrollStepsDefaultToATenthOfTotalThenOfPage) {
    struct Case {
        CSize total, page, line;
        CSize pageDev, lineDev;
    };
    // A zero step counts as not given, and each axis falls back on its own. In the last case page
    // x is 800 / 10 = 80 while y keeps its 100; line x keeps its 3 while y is 100 / 10 = 10, a
    // tenth of the page and not of the total.
    const Case cases[] = {
        {{800, 500}, {}, {}, {80, 50}, {8, 5}},
        {{9, 9}, {}, {}, {0, 0}, {0, 0}},  // integer division
        {{0, 0}, {}, {}, {0, 0}, {0, 0}},
        {{800, 500}, {200, -40}, {}, {200, 40}, {20, 4}},  // heights made non-negative
        {{800, 500}, {0, 100}, {3, 0}, {80, 100}, {3, 10}},
    };
    for (const Case& c : cases) {
        CZoomMapping zoom;
        ASSERT_TRUE(zoom.SetZoomSizes(c.total, c.page, c.line)) << c.total;
        EXPECT_EQ(zoom.TotalLog(), c.total);
        EXPECT_EQ(zoom.TotalDev(), c.total);
        EXPECT_EQ(zoom.PageDev(), c.pageDev) << c.total << c.page << c.line;
        EXPECT_EQ(zoom.LineDev(), c.lineDev) << c.total << c.page << c.line;
    }
}

TEST(ZoomMappingTest, ViewportOriginCentresEachAxisSmallerThanTheClient) {
    struct Case {
        CSize total, client;
        CPoint scroll;
        bool center;
        CPoint origin;
    };
    // A centred axis gets half the spare room, rounded down: (1000 - 401) / 2 = 299. Its scroll
    // position is ignored, so the 7 in the fourth case leaves y at 150, while x, larger than the
    // client, moves to -50.
    const Case cases[] = {
        {{1000, 600}, {1000, 600}, {}, true, {0, 0}},
        {{400, 300}, {1000, 600}, {}, true, {300, 150}},
        {{401, 301}, {1000, 600}, {}, true, {299, 149}},
        {{1200, 300}, {1000, 600}, {50, 7}, true, {-50, 150}},  // only y is centred
        {{400, 300}, {1000, 600}, {}, false, {0, 0}},
        {{1200, 900}, {1000, 600}, {20, 30}, true, {-20, -30}},
    };
    for (const Case& c : cases) {
        CZoomMapping zoom;
        zoom.SetCenter(c.center);
        ASSERT_TRUE(zoom.SetZoomSizes(c.total));
        ASSERT_TRUE(zoom.OnPrepareDC(c.client, c.scroll));
        EXPECT_EQ(zoom.ViewportOrg(), c.origin) << c.total << " in " << c.client;
    }
}

TEST(ZoomMappingTest, TotalEqualToClientMapsOneToOne) {
    CZoomMapping zoom;
    ASSERT_TRUE(zoom.SetZoomSizes({1000, 600}));
    ASSERT_TRUE(zoom.OnPrepareDC({1000, 600}));
    for (const CPoint pt : {CPoint{0, 0}, CPoint{37, 512}, CPoint{999, 599}}) {
        EXPECT_EQ(zoom.LPtoDP(pt), pt);
        EXPECT_EQ(zoom.DPtoLP(pt), pt);
    }
    const CRect bar{50, 60, 950, 126};
    EXPECT_EQ(zoom.LPtoDP(bar), bar);
    EXPECT_EQ(zoom.DPtoLP(bar), bar);
}

TEST(ZoomMappingTest, CentredMappingShiftsPointsAndRectanglesBothWays) {
    CZoomMapping zoom;
    ASSERT_TRUE(zoom.SetZoomSizes({400, 300}));
    ASSERT_TRUE(zoom.OnPrepareDC({1000, 600}));
    EXPECT_EQ(zoom.LPtoDP(CPoint{0, 0}), (CPoint{300, 150}));
    EXPECT_EQ(zoom.LPtoDP(CPoint{399, 299}), (CPoint{699, 449}));
    EXPECT_EQ(zoom.DPtoLP(CPoint{300, 150}), (CPoint{0, 0}));
    // Both corners move by the same (300, 150), so the width and height of 20 survive the trip.
    EXPECT_EQ(zoom.LPtoDP(CRect{10, 20, 30, 40}), (CRect{310, 170, 330, 190}));
    EXPECT_EQ(zoom.DPtoLP(CRect{310, 170, 330, 190}), (CRect{10, 20, 30, 40}));
}

TEST(ZoomMappingTest, PreparingBeforeTheSizesAreSetIsRefused) {
    CZoomMapping zoom;
    EXPECT_FALSE(zoom.HasSizes());
    EXPECT_FALSE(zoom.OnPrepareDC({1000, 600}));
    EXPECT_EQ(zoom.ViewportOrg(), (CPoint{0, 0}));

    // A negative total is refused too and sets nothing.
    EXPECT_FALSE(zoom.SetZoomSizes({-1, 600}));
    EXPECT_FALSE(zoom.HasSizes());
    EXPECT_FALSE(zoom.OnPrepareDC({1000, 600}));

    // A refusal leaves no lasting mark: the same object works once it gets valid sizes.
    ASSERT_TRUE(zoom.SetZoomSizes({400, 300}));
    EXPECT_TRUE(zoom.OnPrepareDC({1000, 600}));
    EXPECT_EQ(zoom.ViewportOrg(), (CPoint{300, 150}));
}

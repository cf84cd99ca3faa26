/*
 * Checks a channel's row: where Layout puts its rectangles, which part a point hits, and what the
 * drawing methods paint. Layout must come first, since the others work from the rectangles it
 * stores. Drawing goes to a CRecordingDC, which keeps each call as a record, so tests compare
 * colours, rectangles and order without a screen.
 */
#include "model/channel.h"

#include <gtest/gtest.h>

#include "platform/recordingdc.h"

namespace {

// The row of channel 0; Layout moves it down by its own height for each index.
const CRect kRow{0, 100, 1000, 200};
using Op = CRecordingDC::Op;

CChannel LaidOut(int index) {
    CChannel channel;
    channel.Layout(kRow, index);
    return channel;
}

}  // namespace

TEST(ChannelTest, LayoutOfARow) {
    struct Case {
        int index;
        CRect box, caption, header, frame, bar;
    };
    // Index 2 starts at 100 + 2 × 100 = 300. The bar lies one unit inside the frame at the left,
    // top and bottom but shares its right edge.
    const Case cases[] = {
        {0, {5, 100, 20, 115}, {30, 100, 110, 130}, {0, 100, 100, 130}, {0, 150, 1000, 180},
         {1, 151, 1000, 179}},
        {2, {5, 300, 20, 315}, {30, 300, 110, 330}, {0, 300, 100, 330}, {0, 350, 1000, 380},
         {1, 351, 1000, 379}},
    };
    for (const Case& c : cases) {
        const CChannel channel = LaidOut(c.index);
        EXPECT_EQ(channel.m_rcBox, c.box) << c.index;
        EXPECT_EQ(channel.m_rcCaption, c.caption) << c.index;
        EXPECT_EQ(channel.m_rcHeader, c.header) << c.index;
        EXPECT_EQ(channel.m_rcFrame, c.frame) << c.index;
        EXPECT_EQ(channel.m_rcBar, c.bar) << c.index;
        EXPECT_TRUE(channel.m_rcBand.IsRectNull());
    }
}

TEST(ChannelTest, LayoutTruncatesTheScaledFrame) {
    CChannel channel;
    // The frame runs from 50 to 80 hundredths of the row's height: 38.5 is cut to 38 and 61.6 to
    // 61, below a row top of 77.
    channel.Layout({10, 0, 733, 77}, 1);  // sx 7.23, sy 0.77
    EXPECT_EQ(channel.m_rcFrame, (CRect{10, 77 + 38, 10 + 723, 77 + 61}));
}

// The texts share the line above the bar; the drug's name reaches to the
// row's end, and on a low row no text reaches into the bar.
TEST(ChannelTest, TextsLieOnOneLineAboveTheBar) {
    struct Case {
        CRect row;
        CRect caption, label, drug;
    };
    // In the row 40 high the frame starts at 20, so the texts end there instead of at 30. In the
    // row 150 wide the drug's name would start beyond the end, so its right edge is held at 180.
    const Case cases[] = {
        {kRow, {30, 100, 110, 130}, {125, 100, 180, 130}, {180, 100, 1000, 130}},
        {{0, 0, 640, 40}, {30, 0, 110, 20}, {125, 0, 180, 20}, {180, 0, 640, 20}},  // bar from y 20
        {{0, 0, 150, 100}, {30, 0, 110, 30}, {125, 0, 180, 30}, {180, 0, 180, 30}},  // no room: empty
    };
    for (const Case& c : cases) {
        CChannel channel;
        channel.Layout(c.row, 0);
        EXPECT_EQ(channel.m_rcCaption, c.caption) << c.row;
        EXPECT_EQ(channel.m_rcLabel, c.label) << c.row;
        EXPECT_EQ(channel.m_rcDrug, c.drug) << c.row;
        EXPECT_LE(channel.m_rcDrug.bottom, channel.m_rcFrame.top) << c.row;
    }
}

TEST(ChannelTest, HitTest) {
    const CChannel channel = LaidOut(0);
    // Left and top edges belong to a rectangle, right and bottom ones do not: x = 999 hits the
    // bar, x = 1000 does not.
    const std::pair<CPoint, int> cases[] = {
        {{10, 105}, CChannel::kHitHeader},  // on the box
        {{99, 129}, CChannel::kHitHeader},
        {{500, 160}, CChannel::kHitBar},
        {{999, 178}, CChannel::kHitBar},
        {{0, 160}, CChannel::kHitNone},     // frame's left line
        {{500, 150}, CChannel::kHitNone},   // frame's top line
        {{500, 179}, CChannel::kHitNone},   // frame's bottom line
        {{1000, 160}, CChannel::kHitNone},  // x = m_rcBar.right
        {{500, 140}, CChannel::kHitNone},
    };
    for (const auto& [pt, hit] : cases) EXPECT_EQ(channel.HitTest(pt), hit) << pt;
}

TEST(ChannelTest, DrawPaintsBoxCaptionLabelDrugAndBar) {
    CChannel channel = LaidOut(0);
    CRecordingDC dc;
    dc.SetTextColor(RGB(1, 2, 3));
    // The first number is the row's own index and the second the selected channel; they are equal
    // here, so the box is black.
    channel.Draw(0, 0, "Channal", "KCl 10 mM", &dc, {}, false);

    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // The order counts as well: each white or black fill comes before the frame drawn over it.
    const std::vector<CRecordingDC::Record> expected = {
        {Op::FillRect, {6, 101, 19, 114}, black, {}, {}},
        {Op::Rectangle, {5, 100, 20, 115}, black, {}, {}},
        {Op::DrawText, {30, 100, 110, 130}, RGB(1, 2, 3), "Channal 1", {}},
        {Op::DrawText, {125, 100, 180, 130}, RGB(64, 128, 255), "Drug:", {}},
        {Op::DrawText, {180, 100, 1000, 130}, RGB(1, 2, 3), "KCl 10 mM", {}},
        {Op::FillRect, {0, 150, 1000, 180}, white, {}, {}},
        {Op::Rectangle, {0, 150, 1000, 180}, white, {}, {}},
    };
    EXPECT_EQ(dc.Records(), expected);
    // The label "Drug:" has its own colour, and Draw puts the caller's back afterwards.
    EXPECT_EQ(dc.GetTextColor(), RGB(1, 2, 3));

    dc.Clear();
    channel.Draw(7, 0, "Channal", "", &dc, {}, false);  // not selected: white box; no intervals: no name
    EXPECT_EQ(dc.Records()[0].color, white);
    EXPECT_EQ(dc.Records()[2].text, "Channal 8");
    // The caption and the "Drug:" label remain; an empty name is not drawn at all.
    EXPECT_EQ(dc.Records(Op::DrawText).size(), 2u);
}

TEST(ChannelTest, ProgressFill) {
    struct Case {
        int count, limit;
        CRect fill;
    };
    // The inner bar has 999 columns from x = 1, so 50 of 100 ends at 1 + 999 × 50 / 100 = 500 in
    // whole numbers.
    const Case cases[] = {
        {50, 100, {1, 151, 500, 179}},
        {100, 100, {1, 151, 1000, 179}},
        {50, 0, {1, 151, 1, 179}},  // no limit: nothing filled, no fault
    };
    const CChannel channel = LaidOut(0);
    for (const Case& c : cases) {
        CRecordingDC dc;
        channel.DrawBar(&dc, {c.count, c.limit}, true);
        const auto fills = dc.Records(Op::FillRect);
        // The first fill wipes the bar white, the second is the progress. Fatal, because the
        // second is indexed below.
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[1].rect, c.fill);
        EXPECT_EQ(fills[1].color, RGB(0, 0, 255));
    }
    CRecordingDC dc;
    channel.DrawBar(&dc, {50, 100}, false);
    // With the flag off only the wipe is left, whatever the count.
    EXPECT_EQ(dc.Records(Op::FillRect).size(), 1u);
}

TEST(ChannelTest, DragBandWipesBehindThePointer) {
    CChannel channel = LaidOut(0);
    CRecordingDC dc;
    // The points are the anchor, the pointer's last place and its new one. Only their x matters,
    // as the band takes its height from the bar.
    channel.DrawBand({300, 160}, {450, 160}, {400, 170}, &dc);  // drawn back from 450 to 400
    EXPECT_EQ(channel.m_rcBand, (CRect{300, 151, 400, 179}));
    const std::vector<CRecordingDC::Record> expected = {
        {Op::FillRect, {400, 151, 450, 179}, RGB(255, 255, 255), {}, {}},
        {Op::FillRect, {300, 151, 400, 179}, RGB(0, 128, 0), {}, {}},
    };
    EXPECT_EQ(dc.Records(), expected);

    channel.DrawBand({300, 160}, {400, 160}, {250, 160}, &dc);  // across the anchor
    // Left of the anchor the ends change places, so the band's left stays below its right.
    EXPECT_EQ(channel.m_rcBand, (CRect{250, 151, 300, 179}));
}

TEST(ChannelTest, PlaceMapsFractionsOntoTheBarColumns) {
    struct Case {
        float start, stop;
        int left, right;
    };
    // The x is 1 + 998 × fraction, cut to a whole number: 0.75 gives 749.5 and so 749, and 0.001
    // gives 1.998 and so 1.
    const Case cases[] = {
        {0.0f, 1.0f, 1, 999},  // 1 + 998 × 1.0: the bar's last column
        {0.5f, 0.75f, 500, 749},
        {0.001f, 0.999f, 1, 998},  // truncated toward zero
    };
    const CChannel channel = LaidOut(0);  // inner bar (1, 151, 1000, 179)
    for (const Case& c : cases) {
        CInterval unit(0);
        unit.m_fStart = c.start;
        unit.m_fStop = c.stop;
        const IntervalPlace place = channel.Place(unit);
        EXPECT_EQ(place.rect, (CRect{c.left, 151, c.right, 179})) << c.start << ' ' << c.stop;
        EXPECT_EQ(place.bar, channel.m_rcBar);
    }
}

// An interval from tick 10 to tick 20 of 100, drawn at several progress counts.
TEST(ChannelTest, DrawIntervalSplitsTheBarAtTheProgress) {
    const COLORREF kGreen = RGB(0, 128, 0);
    const COLORREF kOrange = RGB(255, 127, 0);
    struct Case {
        int g;
        std::vector<CRecordingDC::Record> fills;
    };
    CInterval unit(0);
    // A tick is 20 ms, so 200 and 400 ms are ticks 10 and 20, in line with the fractions 0.1 and
    // 0.2 of 100 ticks.
    unit.SetTimes(200, 400);
    unit.m_fStart = 0.1f;
    unit.m_fStop = 0.2f;
    const CChannel channel = LaidOut(0);
    const IntervalPlace place = channel.Place(unit);  // (100, 151, 200, 179)
    const CRect r = place.rect;
    ASSERT_EQ(r, (CRect{100, 151, 200, 179}));
    // Up to the start tick all is green, from the stop tick on all is orange. Between them the
    // green rest is filled first, then the orange part: at 15 the split is 1 + 999 × 15 / 100 =
    // 150. At the start tick itself the orange part is recorded with no width.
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
        channel.DrawInterval(unit, place, &dc, {c.g, 100});
        EXPECT_EQ(dc.Records(Op::FillRect), c.fills) << "g = " << c.g;
    }
}

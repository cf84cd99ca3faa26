#include "model/experimentlayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawnexperiment.h"
#include "fakeserializer.h"
#include "platform/recordingdc.h"
#include "platform/view.h"
#include "scripteduiservices.h"

namespace {

using Op = CRecordingDC::Op;

// Device pixels ten columns right of the logical ones.
class ShiftedDC : public CRecordingDC {
public:
    CRect LPtoDP(const CRect& rc) const override { return {rc.left + 10, rc.top, rc.right + 10, rc.bottom}; }
};

// A view that repaints channel 0's bar as soon as the document says its intervals changed.
struct RepaintingView : CView {
    RepaintingView(CExperimentDocument& d, CExperimentLayout& l) : doc(d), layout(l) {}
    void OnUpdate(CView*, long hint) override {
        if (hint & Hint::kChannelIntervals) layout.DrawChannel(doc, 0, &dc);
    }
    CExperimentDocument& doc;
    CExperimentLayout& layout;
    CRecordingDC dc;
};

using LayoutTest = DrawnExperimentFixture;

}  // namespace

TEST_F(LayoutTest, LayoutConfinesIntervalsToTheirBar) {
    auto unit = MakeUnit(1, 0, 60'000);
    unit->m_fStart = -0.5f;  // as a damaged file might hold them
    unit->m_fStop = 1.5f;
    doc.AddInterval(*unit);
    doc.AddInterval(*MakeUnit(12, 0, 100));  // a channel with no row
    layout.Layout(doc, kRow);
    EXPECT_EQ(layout.PlaceOf(*doc.Intervals().front()).rect, (CRect{1, 251, 1000, 279}));
    EXPECT_TRUE(layout.PlaceOf(*doc.Intervals().back()).rect.IsRectNull());
}

TEST_F(LayoutTest, DrawPutsIntervalsOverTheChannels) {
    ASSERT_EQ(Drag(3, 100, 200), CExperimentDocument::kIntervalAdded);
    doc.SelectChannel(3);
    dc.Clear();
    layout.Draw(doc, &dc);

    const auto& records = dc.Records();
    // Eight channels of six records each, channel 3's with its drug, then the interval's bar.
    ASSERT_EQ(records.size(), 8u * 6 + 1 + 1);
    EXPECT_EQ(records[3 * 6].color, RGB(0, 0, 0));  // channel 3's box is the selected one
    EXPECT_EQ(records[0].color, RGB(255, 255, 255));
    EXPECT_EQ(records[3 * 6 + 4].text, "0004");
    EXPECT_EQ(records[3 * 6 + 4].rect, layout.GetChannel(3)->m_rcDrug);
    EXPECT_EQ(records.back().rect, (CRect{100, 451, 200, 479}));

    dc.Clear();
    layout.DrawChannel(doc, 3, &dc);
    ASSERT_EQ(dc.Records().size(), 3u);  // bar, frame, interval
    EXPECT_EQ(dc.Records()[2].rect, (CRect{100, 451, 200, 479}));
}

TEST(LayoutDrawingTest, NothingToDrawIsNoFault) {
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc(ui, files);  // no New yet
    doc.AddInterval(*MakeUnit(9, 0, 100));
    CExperimentLayout layout;
    layout.SetProgressChannels({true, true, true, true, true, true, true, true});
    layout.Layout(doc, {0, 100, 1000, 200});
    CRecordingDC dc;
    const RunProgress progress{3, 0};  // progress without a limit
    layout.Draw(doc, &dc, progress);
    layout.DrawChannel(doc, 0, &dc, progress);
    layout.DrawChannel(doc, 9, &dc, progress);
    // Each row's box, bar and fill, the fill empty at the bar's left; the
    // interval on no row is not drawn.
    const auto fills = dc.Records(Op::FillRect);
    ASSERT_EQ(fills.size(), 8u * 3 + 2);
    EXPECT_EQ(fills.back().rect, (CRect{1, 151, 1, 179}));
    EXPECT_EQ(doc.AddDrawnInterval(layout.BandInterval(doc, 0, &dc)), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(doc.IntervalCount(), 1);
}

// The band's edges as fractions of the bar: its first column 0, its last 1.
TEST_F(LayoutTest, ABandMarksTheFractionsOfItsBar) {
    CChannel& row = *layout.GetChannel(2);
    row.m_rcBand = {1, row.m_rcBar.top, 999, row.m_rcBar.bottom};
    DrawnInterval drawn = layout.BandInterval(doc, 2, &dc);
    EXPECT_EQ(drawn.nChannel, 2);
    EXPECT_TRUE(drawn.bSpansTime);
    EXPECT_FALSE(drawn.bOverlapping);
    EXPECT_FLOAT_EQ(drawn.fStart, 0.0f);
    EXPECT_FLOAT_EQ(drawn.fStop, 1.0f);

    row.m_rcBand = {500, row.m_rcBar.top, 600, row.m_rcBar.bottom};
    drawn = layout.BandInterval(doc, 2, &dc);
    EXPECT_FLOAT_EQ(drawn.fStart, 499.0f / 998.0f);
    EXPECT_FLOAT_EQ(drawn.fStop, 599.0f / 998.0f);

    layout.Layout(doc, {0, 100, 2, 200});  // a bar one column wide spans no time
    EXPECT_FALSE(layout.BandInterval(doc, 2, &dc).bSpansTime);
    EXPECT_FALSE(layout.BandInterval(doc, 8, &dc).bSpansTime);  // no such row
}

// The overlap is judged where the intervals lie on the device, the band as dragged.
TEST_F(LayoutTest, OverlapIsJudgedInDevicePixels) {
    ShiftedDC shifted;
    ASSERT_EQ(Drag(0, 300, 400, shifted), CExperimentDocument::kIntervalAdded);  // device 310 to 410
    const CChannel& row = *layout.GetChannel(0);
    const auto band = [&](int left, int right) {
        layout.GetChannel(0)->m_rcBand = {left, row.m_rcBar.top, right, row.m_rcBar.bottom};
    };
    band(410, 500);
    EXPECT_TRUE(layout.IsOverlapping(doc, 0, &shifted));
    EXPECT_FALSE(layout.IsOverlapping(doc, 0, &dc));
    band(411, 500);
    EXPECT_FALSE(layout.IsOverlapping(doc, 0, &shifted));
    band(200, 309);
    EXPECT_FALSE(layout.IsOverlapping(doc, 0, &shifted));
    EXPECT_TRUE(layout.IsOverlapping(doc, 0, &dc));
    EXPECT_FALSE(layout.IsOverlapping(doc, 1, &dc)) << "per channel";
}

// Band column 504 comes back from its fraction (503/998) as column 503: a
// drawn interval keeps the band's columns, from the repaint the document asks
// for as it adds it, until the rows are laid out again.
TEST_F(LayoutTest, ADrawnIntervalShowsAtItsBandUntilTheNextLayout) {
    RepaintingView view(doc, layout);
    doc.AddView(&view);
    ASSERT_EQ(Drag(0, 504, 600), CExperimentDocument::kIntervalAdded);
    doc.RemoveView(&view);
    const CInterval& unit = *doc.Intervals().back();
    ASSERT_FALSE(view.dc.Records().empty());
    EXPECT_EQ(view.dc.Records().back().rect, (CRect{504, 151, 600, 179}));
    EXPECT_EQ(layout.PlaceOf(unit).rect, (CRect{504, 151, 600, 179}));
    EXPECT_EQ(layout.PlaceOf(unit).bar, layout.GetChannel(0)->m_rcBar);

    // Another drag elsewhere leaves it where it was drawn.
    ASSERT_EQ(Drag(0, 700, 800), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(layout.PlaceOf(unit).rect.left, 504);

    layout.Layout(doc, kRow);
    EXPECT_EQ(layout.PlaceOf(unit).rect, (CRect{503, 151, 600, 179}));
    layout.Layout(doc, {0, 100, 500, 200});  // half as wide: inner bar (1, 151, 500, 179)
    EXPECT_EQ(layout.PlaceOf(unit).rect, (CRect{251, 151, 299, 179}));  // 1 + 498 × 503/998, 1 + 498 × 599/998
}

// Intervals the document gains between two layouts (the timetable, a paste,
// an undo) are placed on their channel's bar by their own fractions, even
// where one deleted before them lay in memory.
TEST_F(LayoutTest, IntervalsAddedAfterTheLayoutAreShownByTheirFractions) {
    const auto unitAt = [](int channel, float from, float to) {
        auto unit = MakeUnit(channel, 0, 1'000);
        unit->m_fStart = from;
        unit->m_fStop = to;
        return unit;
    };
    doc.AddInterval(*unitAt(0, 0.1f, 0.2f));
    ASSERT_EQ(Drag(1, 504, 600), CExperimentDocument::kIntervalAdded);
    layout.Layout(doc, kRow);
    ASSERT_EQ(Drag(2, 504, 600), CExperimentDocument::kIntervalAdded);

    for (int channel = 0; channel < 3; ++channel) {
        doc.RemoveChannelIntervals(channel);
        doc.AddInterval(*unitAt(channel, 0.25f, 0.5f));
        const CInterval& unit = *doc.Intervals().back();
        const int top = 151 + 100 * channel;
        EXPECT_EQ(layout.PlaceOf(unit).rect, (CRect{250, top, 500, top + 28})) << channel;  // 1 + 998 × 0.25
    }

    // Put back as it was: new intervals, laid out again.
    const ExperimentState state = doc.CaptureState();
    doc.RestoreState(state);
    layout.Layout(doc, kRow);
    for (const auto& unit : doc.Intervals()) {
        EXPECT_EQ(layout.PlaceOf(*unit).rect.left, 250);
    }
}

// The page's rows: its own word in the captions, no selection, no fill;
// the time line's: "Channal", the selected box, the fill where the view says.
TEST_F(LayoutTest, CaptionSelectionAndProgressFillAreTheLayouts) {
    doc.SelectChannel(1);
    const auto captions = [&](const CExperimentLayout& rows) {
        CRecordingDC drawn;
        rows.Draw(doc, &drawn, {50, 100});
        std::vector<std::string> texts;
        for (const auto& r : drawn.Records(Op::DrawText)) {
            if (r.text != "Drug:") texts.push_back(r.text);
        }
        return std::make_pair(texts, drawn.Records(Op::FillRect));
    };

    layout.SetProgressChannels({false, false, false, true, false, false, false, false});
    const auto [timeline, timelineFills] = captions(layout);
    EXPECT_EQ(timeline.front(), "Channal 1");
    EXPECT_EQ(timeline.back(), "Channal 8");
    EXPECT_EQ(timelineFills[1 * 2].color, RGB(0, 0, 0)) << "channel 2's box is selected";
    ASSERT_EQ(timelineFills.size(), 8u * 2 + 1);
    EXPECT_EQ(timelineFills[3 * 2 + 2].rect, (CRect{1, 451, 500, 479})) << "channel 4's fill";
    EXPECT_TRUE(layout.ShowsProgress(3));
    EXPECT_FALSE(layout.ShowsProgress(0));
    EXPECT_FALSE(layout.ShowsProgress(8));

    CExperimentLayout page;
    page.SetCaption("Channel");
    page.SetSelectionShown(false);
    page.Layout(doc, kRow);
    const auto [paged, pageFills] = captions(page);
    EXPECT_EQ(paged.front(), "Channel 1");
    ASSERT_EQ(pageFills.size(), 8u * 2);
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(pageFills[c * 2].color, RGB(255, 255, 255)) << c;
}

// The page widens an interval on its own rows only.
TEST_F(LayoutTest, SetPlaceHoldsUntilTheNextLayout) {
    ASSERT_EQ(Drag(0, 300, 400), CExperimentDocument::kIntervalAdded);
    layout.Layout(doc, kRow);
    const CInterval& unit = *doc.Intervals().front();
    const IntervalPlace before = layout.PlaceOf(unit);
    layout.SetPlace(unit, {before.rect.left, before.rect.top, before.rect.left + 1, before.rect.bottom});
    EXPECT_EQ(layout.PlaceOf(unit).rect.Width(), 1);
    EXPECT_EQ(layout.PlaceOf(unit).bar, before.bar);
    CExperimentLayout other;
    other.Layout(doc, kRow);
    EXPECT_EQ(other.PlaceOf(unit).rect, before.rect);
    layout.Layout(doc, kRow);
    EXPECT_EQ(layout.PlaceOf(unit).rect, before.rect);
}

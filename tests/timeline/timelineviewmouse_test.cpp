#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fakeserializer.h"
#include "hintlog.h"
#include "imagepixels.h"
#include "model/experimentdocument.h"
#include "model/setupformstate.h"
#include "runfixture.h"
#include "scripteduiservices.h"
#include "setupformstateview.h"
#include "timeline/timelineview.h"

namespace {

constexpr COLORREF kBand = RGB(0, 128, 0);

using Times = std::tuple<int, int, int>;  // start, stop, duration

// A new experiment of 60 s in a 1000 x 600 view on the offscreen platform,
// channel 0 selected, with the program's hooks recorded.
class TimelineViewMouseTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(doc.OnNewDocument());
        view = std::make_unique<CTimelineView>(doc, &run);
        view->m_showTimes = [this](int start, int stop, int duration) { times.emplace_back(start, stop, duration); };
        view->m_showSetupWindow = [this] { ++setupShown; };
        view->m_emptyDrugName = [this] { ++drugEmptied; };
        view->resize(1000, 600);
        view->show();
        Experiment(60'000, {});
        doc.AddView(&spy);
    }
    void TearDown() override {
        doc.RemoveView(&spy);
        view.reset();
    }

    // An experiment of ms with intervals (channel, start, stop), laid out and drawn.
    void Experiment(int ms, const std::vector<std::tuple<int, int, int>>& intervals) {
        doc.SetExperimentTime(ms);
        doc.RemoveAllIntervals();
        for (auto [c, a, b] : intervals) {
            auto unit = MakeUnit(c, a, b);
            unit->m_fStart = float(a) / float(ms);
            unit->m_fStop = float(b) / float(ms);
            doc.AddInterval(*unit);
        }
        view->OnSize(1000, 600);
    }
    const CChannel& Channel(int channel) const { return *view->Layout().GetChannel(channel); }
    // A point on the channel's bar at column x.
    QPoint OnBar(int channel, int x) const { return {x, Channel(channel).m_rcBar.top + 5}; }

    void Press(QPoint pt) { QTest::mousePress(view.get(), Qt::LeftButton, {}, pt); }
    void Release(QPoint pt) { QTest::mouseRelease(view.get(), Qt::LeftButton, {}, pt); }
    // The pointer moves, with the left button held or not.
    void Move(QPoint pt, bool held) {
        QMouseEvent move(QEvent::MouseMove, pt, view->mapToGlobal(pt), Qt::NoButton,
                         held ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(view.get(), &move);
    }
    void Drag(int channel, int from, int to) {
        Press(OnBar(channel, from));
        Move(OnBar(channel, to), true);
        Release(OnBar(channel, to));
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : ui.messages) texts.push_back(m.text + " | " + m.caption);
        return texts;
    }
    Qt::CursorShape Shape() const { return view->cursor().shape(); }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentRun run{doc, engine, [] { return true; }};
    HintLog spy;
    std::unique_ptr<CTimelineView> view;  // goes before the document
    std::vector<Times> times;
    int setupShown = 0;
    int drugEmptied = 0;
};

// A bar 601 pixels wide from x = 100 on channel 0: 600 columns to 60 s.
class TimelineViewTimesTest : public TimelineViewMouseTest {
protected:
    void SetUp() override {
        TimelineViewMouseTest::SetUp();
        CChannel& row = *view->Layout().GetChannel(0);
        row.m_rcFrame = {99, row.m_rcFrame.top, 701, row.m_rcFrame.bottom};
        row.m_rcBar = {100, row.m_rcFrame.top + 1, 701, row.m_rcFrame.bottom - 1};
    }
};

}  // namespace

TEST_F(TimelineViewTimesTest, HoverShowsThePointersTimeInAllThreePanes) {
    struct Case {
        int expTime, x;
        bool shown;
        int t;
    };
    const Case cases[] = {
        {60'000, 100, true, 0},
        {60'000, 400, true, 30'000},
        {60'000, 700, true, 60'000},
        {60'000, 101, true, 100},
        {60'000, 139, true, 3'899},  // single precision: 3 899.9998, not 3 900
        {1'000, 101, true, 1},       // 1.67 ms, truncated
        {1'000, 699, true, 998},     // 998.33 ms
        {60'000, 99, false, 0},      // just outside the bar
        {60'000, 701, false, 0},
    };
    for (const Case& c : cases) {
        doc.SetExperimentTime(c.expTime);
        times.clear();
        Move(OnBar(0, c.x), false);
        if (c.shown) {
            EXPECT_EQ(times, (std::vector<Times>{{c.t, c.t, c.t}})) << "x " << c.x;
            EXPECT_EQ(Shape(), Qt::BitmapCursor) << "x " << c.x;
            EXPECT_EQ(view->cursor().hotSpot(), QPoint(12, 1));
        } else {
            EXPECT_TRUE(times.empty()) << "x " << c.x;
            EXPECT_EQ(Shape(), Qt::ArrowCursor) << "x " << c.x;
        }
    }
}

TEST_F(TimelineViewTimesTest, DragBackwardsShowsTheSpanAndAddsIt) {
    Press(OnBar(0, 400));
    ASSERT_TRUE(view->IsDragging());
    Move(OnBar(0, 250), true);
    EXPECT_EQ(times, (std::vector<Times>{{15'000, 30'000, 15'000}}));
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(4, 16)) << "the grasping hand";

    // Leaving the bar freezes band and times; the release adds the band as drawn.
    Move(OnBar(0, 720), true);
    Move({250, 5}, true);
    EXPECT_EQ(times.size(), 1u);
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(4, 16));
    Release({250, 5});
    EXPECT_FALSE(view->IsDragging());
    ASSERT_EQ(doc.IntervalCount(), 1);
    const CInterval& unit = *doc.Intervals().back();
    EXPECT_EQ(unit.m_nChannel, 0);
    EXPECT_EQ(std::make_pair(unit.m_nStart, unit.m_nStop), std::make_pair(15'000, 30'000));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(doc.IsModified());
}

// With a rig, the valve pane follows the pointer as the time panes do: the
// selected channel's valve times, earlier by its delay and, compensated, on
// the run's clock; without one it is empty.
TEST_F(TimelineViewTimesTest, ThePointerShowsTheSelectedChannelsValveTimes) {
    std::vector<std::string> valve;
    view->m_showValveTimes = [&valve](const std::string& text) { valve.push_back(text); };
    Move(OnBar(0, 400), false);
    EXPECT_EQ(valve, (std::vector<std::string>{""})) << "no rig";

    {
        TransitSettings changed = doc.Transit();
        changed.rig.delayMs = {5'000, 12'000, 0, 0, 0, 0, 0, 0};
        doc.SetTransit(changed);
    }
    doc.AddInterval(*MakeUnit(1, 0, 1'000));  // channel 1 in use: a pre-roll of 12 s
    struct Case {
        bool compensate;
        int x;
        std::string text;
    };
    const Case cases[] = {
        {false, 400, "Valve 00:00:25.00"},
        {false, 120, "Valve -00:00:03.00"},  // 2 s: the valve would open before the run
        {false, 150, "Valve 00:00:00.00"},
        {true, 400, "Valve 00:00:37.00"},
        {true, 120, "Valve 00:00:09.00"},
    };
    for (const Case& c : cases) {
        {
            TransitSettings changed = doc.Transit();
            changed.compensate = c.compensate;
            doc.SetTransit(changed);
        }
        valve.clear();
        Move(OnBar(0, c.x), false);
        EXPECT_EQ(valve, (std::vector<std::string>{c.text})) << "x " << c.x;
    }

    {
        TransitSettings changed = doc.Transit();
        changed.compensate = false;
        doc.SetTransit(changed);
    }
    valve.clear();
    Press(OnBar(0, 400));
    Move(OnBar(0, 250), true);
    Release(OnBar(0, 250));
    EXPECT_EQ(valve, (std::vector<std::string>{"Valve 00:00:10.00 \u2013 00:00:25.00"}));
}

// The band is drawn while dragging; a refused one is wiped, the bar and its
// intervals back as they were, and nothing is added.
TEST_F(TimelineViewMouseTest, RefusedBandIsWipedWithTheReason) {
    std::vector<std::tuple<int, int, int>> full;
    for (int i = 0; i < CExperimentDocument::kMaxIntervals; ++i) full.emplace_back(7, i * 1'000, i * 1'000 + 500);
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> intervals;
        int from, to;
        std::string message;
    };
    const Case cases[] = {
        {"overlap", {{0, 30'000, 40'000}}, 450, 550, "Perfusion time superpose! | Error"},
        {"touching", {{0, 30'000, 40'000}}, 300, 500, "Perfusion time superpose! | Error"},
        {"limit", full, 150, 250, "Perfusion degree already maximum! | Error"},
    };
    for (const Case& c : cases) {
        Experiment(60'000, c.intervals);
        ui.messages.clear();
        const QImage before = view->Snapshot();
        const CRect bar = Channel(0).m_rcBar;
        Press(OnBar(0, c.from));
        Move(OnBar(0, c.to), true);
        EXPECT_EQ(Count(view->Snapshot(), {c.from, bar.top, c.to, bar.bottom}, kBand), (c.to - c.from) * bar.Height())
            << c.name;
        Release(OnBar(0, c.to));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(doc.IntervalCount(), int(c.intervals.size())) << c.name;
        EXPECT_EQ(Differing(before, view->Snapshot(), Channel(0).m_rcFrame), 0) << c.name;
        // The screen shows the wiped bar too.
        EXPECT_EQ(view->grab().toImage().convertToFormat(before.format()), view->Snapshot()) << c.name;
    }
}

// A band dragged out and back to where it started marks nothing; the bar is
// left as it was, with the interval or valve outline the drag passed over.
TEST_F(TimelineViewMouseTest, BandDraggedBackLeavesTheBarAsItWas) {
    struct Case {
        const char* name;
        int delayMs;
        int start, stop;  // channel 0's interval
        int from, to;     // the drag's turn, over the interval or its outline
    };
    // The bar: 898 columns to 60 s from x = 51.
    const Case cases[] = {
        {"over an interval", 0, 30'000, 40'000, 700, 600},
        {"over a valve outline", 20'000, 40'000, 50'000, 300, 400},
    };
    for (const Case& c : cases) {
        doc.SetTransit({});
        {
            TransitSettings changed = doc.Transit();
            changed.rig.delayMs[0] = c.delayMs;
            doc.SetTransit(changed);
        }
        Experiment(60'000, {{0, c.start, c.stop}});
        const QImage before = view->Snapshot();
        Press(OnBar(0, c.from));
        Move(OnBar(0, c.to), true);
        ASSERT_GT(Differing(before, view->Snapshot(), Channel(0).m_rcBar), 0) << c.name;
        Move(OnBar(0, c.from), true);
        Release(OnBar(0, c.from));
        EXPECT_EQ(doc.IntervalCount(), 1) << c.name;
        EXPECT_TRUE(ui.messages.empty()) << c.name;
        EXPECT_EQ(Differing(before, view->Snapshot(), Channel(0).m_rcFrame), 0) << c.name;
    }
}

// A click on the selected bar without moving marks nothing: no interval, no
// message, even right after a drag or on an interval; only a full experiment
// still says so.
TEST_F(TimelineViewMouseTest, PlainClickAddsNothing) {
    std::vector<std::tuple<int, int, int>> full;
    for (int i = 0; i < CExperimentDocument::kMaxIntervals; ++i) full.emplace_back(7, i * 1'000, i * 1'000 + 500);
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> intervals;
        bool dragFirst;  // a drag from 200 to 300 just added an interval
        int x;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"never dragged", {}, false, 400, {}},
        {"after a drag", {}, true, 400, {}},
        {"after a drag, on its interval", {}, true, 250, {}},
        {"on an interval", {{0, 30'000, 40'000}}, false, 550, {}},
        {"experiment full", full, false, 400, {"Perfusion degree already maximum! | Error"}},
    };
    for (const Case& c : cases) {
        Experiment(60'000, c.intervals);
        if (c.dragFirst) {
            Drag(0, 200, 300);
            ASSERT_EQ(doc.IntervalCount(), int(c.intervals.size()) + 1) << c.name;
        }
        const int units = doc.IntervalCount();
        ui.messages.clear();
        Press(OnBar(0, c.x));
        Release(OnBar(0, c.x));
        EXPECT_EQ(MessageTexts(), c.messages) << c.name;
        EXPECT_EQ(doc.IntervalCount(), units) << c.name;
    }
}

TEST_F(TimelineViewMouseTest, PressOnAnotherChannelsBarNeitherSelectsNorDrags) {
    Drag(0, 200, 300);
    spy.hints.clear();
    Press(OnBar(2, 400));
    EXPECT_FALSE(view->IsDragging());
    Move(OnBar(2, 500), true);
    Release(OnBar(2, 500));
    EXPECT_EQ(doc.CurrentChannel(), 0);
    EXPECT_EQ(doc.IntervalCount(), 1);
    EXPECT_TRUE(spy.hints.empty());
    EXPECT_TRUE(ui.messages.empty());

    // Pressed without a drag: hovering the selected bar shows the span from
    // the last drag's start, with the arrow.
    const CRect bar = Channel(0).m_rcBar;
    times.clear();
    Move(OnBar(0, 500), false);
    const int from = CTimelineView::TimeAt(bar, 60'000, 200);
    const int to = CTimelineView::TimeAt(bar, 60'000, 500);
    EXPECT_EQ(times, (std::vector<Times>{{from, to, to - from}}));
    EXPECT_EQ(Shape(), Qt::ArrowCursor);
}

TEST_F(TimelineViewMouseTest, HeaderClickSelectsTheChannel) {
    Experiment(60'000, {{5, 0, 1'000}});
    struct Case {
        int channel;
        int prev;
        int emptied;  // the drug name box emptied: the channel has no interval
    };
    const Case cases[] = {{3, 0, 1}, {3, 3, 1}, {5, 3, 0}};  // the selected channel again still counts
    for (const Case& c : cases) {
        spy.hints.clear();
        drugEmptied = 0;
        const CRect header = Channel(c.channel).m_rcHeader;
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(header.left + 60, header.top + 20));
        EXPECT_EQ(doc.CurrentChannel(), c.channel);
        EXPECT_EQ(doc.PreviousChannel(), c.prev);
        EXPECT_EQ(spy.hints, std::vector<long>{0x302}) << "channel " << c.channel;
        EXPECT_EQ(drugEmptied, c.emptied) << "channel " << c.channel;
    }
    // The selection boxes are redrawn: only the selected one is filled black.
    const QImage image = view->Snapshot();
    for (const int i : {0, 3, 5}) {
        const CRect box = Channel(i).m_rcBox;
        EXPECT_EQ(Pixel(image, box.left + 7, box.top + 7) == RGB(0, 0, 0), i == 5) << "channel " << i;
    }
    // Now the new channel's bar is the one to drag on.
    Drag(5, 600, 700);
    EXPECT_EQ(doc.IntervalCount(), 2);
}

// During a run and during a download the time line edits nothing.
TEST_F(TimelineViewMouseTest, NothingChangesWhileTheControllerIsBusy) {
    Move(OnBar(0, 400), false);
    ASSERT_EQ(Shape(), Qt::BitmapCursor);
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "run");
        ASSERT_TRUE(download ? engine.BeginDownload() : engine.BeginRun({}, 1'000));
        times.clear();
        const QImage before = view->Snapshot();
        Move(OnBar(0, 450), false);
        EXPECT_EQ(Shape(), Qt::ArrowCursor);
        Press(OnBar(0, 400));
        EXPECT_FALSE(view->IsDragging());
        Move(OnBar(0, 500), true);
        Release(OnBar(0, 500));
        EXPECT_TRUE(times.empty());
        EXPECT_EQ(Shape(), Qt::ArrowCursor);
        EXPECT_EQ(doc.IntervalCount(), 0);
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(view->Snapshot(), before);
        if (download) {
            engine.EndDownload();
        } else {
            engine.ClearRun();
        }
    }
}

TEST_F(TimelineViewMouseTest, DoubleClickAsksForTheSetupWindow) {
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, OnBar(3, 400));
    EXPECT_EQ(setupShown, 1);
    EXPECT_FALSE(view->IsDragging());
    EXPECT_EQ(doc.CurrentChannel(), 0);
}

TEST_F(TimelineViewMouseTest, NoExperimentTimeNoDrag) {
    doc.SetExperimentTime(0);
    for (int i = 0; i < 2; ++i) {
        Press(OnBar(0, 400));
        EXPECT_FALSE(view->IsDragging());
        Move(OnBar(0, 500), true);
        Release(OnBar(0, 500));
    }
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>(2, "Experiment time not setup! | error")));
    EXPECT_EQ(doc.IntervalCount(), 0);
}

// Each row's "Drug:" names the drug of its channel as soon as an Apply or a
// drawn band changes it: the image is then what a repaint of the whole view
// draws from the document.
TEST_F(TimelineViewMouseTest, DrugLabelsFollowApplyAndDrawing) {
    CSetupFormState form(doc);
    StateView formView(form);
    doc.AddView(&formView);
    const auto select = [&](int channel) {
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(Channel(channel).m_rcBox.left + 5, Channel(channel).m_rcBox.top + 5));
    };
    const auto apply = [&](const char* drug) {
        form.experimentTime = 60'000;
        form.rows = {{"00:00:10.00", "00:00:20.00"}};
        form.drug = drug;
        doc.ApplySetup();
    };
    const auto label = [&](int channel) {
        return view->Snapshot().copy(CImageDC::DeviceRect(Channel(channel).m_rcDrug, view->devicePixelRatio()));
    };
    const auto repainted = [&] {
        const QImage shown = view->Snapshot();
        view->OnSize(1000, 600);
        return view->Snapshot() == shown;
    };
    const QImage blank = label(0);

    apply("Ringer (control)");
    EXPECT_EQ(doc.ChannelDrug(0), "Ringer (control)");
    const QImage ringer = label(0);
    EXPECT_NE(ringer, blank);
    EXPECT_TRUE(repainted()) << "a new channel's name";

    apply("Ringer B");
    EXPECT_NE(label(0), ringer);
    EXPECT_TRUE(repainted()) << "a renamed drug";

    select(3);
    apply("ACh 10 uM + Atropine");
    EXPECT_EQ(doc.ChannelDrug(3), "ACh 10 uM + Atropine");
    EXPECT_TRUE(repainted()) << "another channel";

    form.rows.clear();
    doc.ApplySetup();
    EXPECT_EQ(label(3), blank);
    EXPECT_TRUE(repainted()) << "the channel's last row deleted";

    Drag(3, 500, 600);
    EXPECT_EQ(doc.ChannelDrug(3), "0004");
    EXPECT_NE(label(3), blank);
    EXPECT_TRUE(repainted()) << "a band drawn";
    doc.RemoveView(&formView);
}

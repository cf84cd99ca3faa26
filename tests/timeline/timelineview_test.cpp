#include "timeline/timelineview.h"

#include <QCoreApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "fakeserializer.h"
#include "imagepixels.h"
#include "model/experimentdocument.h"
#include "run/runworker.h"
#include "platform/recordingdc.h"
#include "qtwait.h"
#include "runfixture.h"
#include "runenginetestaccess.h"
#include "scripteduiservices.h"
#include "strokedview.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The smallest rectangle holding every pixel that differs between a and b.
CRect DifferingBounds(const QImage& a, const QImage& b) {
    CRect r{a.width(), a.height(), 0, 0};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
        }
    }
    return r;
}

bool Inside(const CRect& inner, const CRect& outer) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The view with the screen updates it asks for recorded, and the image as the
// run's strokes left it at its end.
class TestView : public StrokedView {
public:
    using StrokedView::StrokedView;

    int FullUpdates() const { return int(std::count(updates.begin(), updates.end(), Client())); }
    CRect Client() const { return {0, 0, ClientSize().cx, ClientSize().cy}; }

    std::vector<CRect> updates;

protected:
    void UpdateRect(const CRect& rc) override {
        updates.push_back(rc);
        CTimelineView::UpdateRect(rc);
    }
};

// A worker that is already done: the document joins it at once.
struct EndedWorker : CRunWorker {
    void Join() override {}
};

// Counts the queued calls a view receives.
class QueuedCalls : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        calls += event->type() == QEvent::MetaCall;
        return false;
    }
    int calls = 0;
};

// A new experiment shown in a 1000 x 600 view on the offscreen platform,
// with an emulated controller and a run engine.
class TimelineViewTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(doc.OnNewDocument());
        view = std::make_unique<TestView>(doc, &run);
        view->resize(1000, 600);
        view->show();
        ASSERT_EQ(view->ClientSize(), (CSize{1000, 600}));
    }
    void TearDown() override {
        // A run still going stops with the view, at the clock's next tick.
        if (!run.IsIdle() || run.HasWorker()) engine.StartClock();
        view.reset();
        engine.StopClock();
    }

    // An experiment of ms with intervals (channel, start, stop), laid out and drawn.
    void Experiment(int ms, std::vector<std::tuple<int, int, int>> intervals) {
        doc.SetExperimentTime(ms);
        doc.RemoveAllIntervals();
        for (auto [c, a, b] : intervals) {
            auto unit = MakeUnit(c, a, b);
            unit->m_fStart = float(a) / float(ms);  // where the bar shows it
            unit->m_fStop = float(b) / float(ms);
            doc.AddInterval(*unit);
        }
        view->OnSize(1000, 600);
    }
    const CRect& Bar(int channel) const { return view->Layout().GetChannel(channel)->m_rcBar; }

    // Runs the experiment on the engine's clock, stepped by hand, the
    // progress shown after each tick, until the strokes have passed the
    // middle, then repaints everything: the bars must look as the strokes
    // left them.
    void ExpectRepaintMidRunAsStroked() {
        const QImage before = view->Snapshot();
        run.OnModeOnline();
        run.OnRun();
        ASSERT_TRUE(!run.IsIdle());
        while (view->ShownProgress().count < 250) {
            engine.TickTimerProc();
            view->ShowProgress();
        }
        const int shown = view->ShownProgress().count;
        ASSERT_LT(shown, 500);
        const int x = ProgressX(Bar(0), shown, 500);

        const QImage stroked = view->Snapshot();
        // The strokes turned the columns left of x on the bars in use, and no others.
        for (const int c : {0, 2}) {
            int unexpected = 0;
            for (int py = Bar(c).top; py < Bar(c).bottom; ++py) {
                for (int px = Bar(c).left; px < Bar(c).right; ++px) {
                    const COLORREF was = Pixel(before, px, py);
                    unexpected += Pixel(stroked, px, py) != (px < x ? NotXorColor(was, kBlue) : was);
                }
            }
            ASSERT_EQ(unexpected, 0) << "channel " << c << ", strokes to x = " << x;
        }

        view->OnSize(1000, 600);  // repaints everything from the document
        const QImage repainted = view->Snapshot();
        for (const int c : {0, 1, 2}) EXPECT_EQ(Differing(stroked, repainted, Bar(c)), 0) << "channel " << c;
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentRun run{doc, engine, [] { return true; }};
    std::unique_ptr<TestView> view;  // goes before the document
};

}  // namespace

TEST_F(TimelineViewTest, LayoutIsTruncatedPercentagesOfTheClient) {
    struct Case {
        CSize size;
        CRect curLabel, curValue, expLabel, expValue, row;
    };
    const Case cases[] = {
        {{1000, 600},
         {50, 18, 200, 48}, {200, 18, 350, 48}, {350, 18, 500, 48}, {530, 18, 650, 48}, {50, 60, 950, 126}},
        {{999, 600},
         {49, 18, 199, 48}, {199, 18, 349, 48}, {349, 18, 499, 48}, {529, 18, 649, 48}, {49, 60, 949, 126}},
    };
    for (const Case& c : cases) {
        view->resize(c.size.cx, c.size.cy);
        EXPECT_EQ(view->m_rcCurTimeLabel, c.curLabel) << c.size.cx;
        EXPECT_EQ(view->m_rcCurTimeValue, c.curValue) << c.size.cx;
        EXPECT_EQ(view->m_rcExpTimeLabel, c.expLabel) << c.size.cx;
        EXPECT_EQ(view->m_rcExpTimeValue, c.expValue) << c.size.cx;
        EXPECT_EQ(view->m_rcChannelRow, c.row) << c.size.cx;
        EXPECT_DOUBLE_EQ(view->m_dScaleX, c.size.cx / 100.0);
        EXPECT_EQ(view->Zoom().TotalLog(), c.size);
        EXPECT_EQ(view->Snapshot().size(), QSize(c.size.cx, c.size.cy));
        // The rows reach down in steps of the row height: the last starts 7 × 66 lower.
        EXPECT_EQ(view->Layout().GetChannel(7)->m_rcBox.top, 522);
    }

    // A zero width or height, as when minimised, keeps everything as it was.
    for (const CSize zero : {CSize{0, 600}, CSize{999, 0}, CSize{0, 0}}) {
        view->OnSize(zero.cx, zero.cy);
        EXPECT_EQ(view->ClientSize(), (CSize{999, 600}));
        EXPECT_EQ(view->m_rcCurTimeLabel, cases[1].curLabel);
        EXPECT_EQ(view->m_rcChannelRow, cases[1].row);
        EXPECT_EQ(view->Zoom().TotalLog(), (CSize{999, 600}));
        EXPECT_EQ(view->Snapshot().size(), QSize(999, 600));
    }
}

// The header is drawn last, in order, each text in its box and colour; the
// first label keeps whatever colour the context holds.
TEST_F(TimelineViewTest, HeaderTextsComeLastInOrderBoxAndColour) {
    struct Case {
        int ticks, expTime;
        const char* curText;
        const char* expText;
    };
    const Case cases[] = {
        {0, 0, "00:00:00", "00:00:00.00"},
        {180'000, 3'600'000, "01:00:00", "01:00:00.00"},
        {49, 1'234'560, "00:00:00", "00:20:34.56"},  // whole seconds only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTimelineView::CurrentTimeText(c.ticks * TICK_MS), c.curText);
        RunEngineTestAccess::SetTicks(engine, c.ticks);
        doc.SetExperimentTime(c.expTime);
        CRecordingDC dc;
        view->OnDraw(&dc);
        const auto texts = dc.Records(CRecordingDC::Op::DrawText);
        ASSERT_GE(texts.size(), 4u);
        using R = CRecordingDC::Record;
        const std::vector<R> expected = {
            {CRecordingDC::Op::DrawText, view->m_rcCurTimeLabel, kBlack, "Current Time: ", {}},
            {CRecordingDC::Op::DrawText, view->m_rcExpTimeLabel, RGB(255, 0, 0), "Experiment Time: ", {}},
            {CRecordingDC::Op::DrawText, view->m_rcExpTimeValue, kBlack, c.expText, {}},
            {CRecordingDC::Op::DrawText, view->m_rcCurTimeValue, RGB(0, 128, 0), c.curText, {}},
        };
        EXPECT_EQ(std::vector<R>(texts.end() - 4, texts.end()), expected);
        EXPECT_EQ(dc.Records().back(), expected.back()) << "the header is drawn after the experiment";
    }

    // A compensated run's 15 s pre-roll counts down; a count cleared at the
    // run's end shows 0, not the pre-roll.
    ASSERT_TRUE(engine.BeginRun({}, 750 + 3'000, 15'000));
    for (auto [ticks, text] : {std::pair{100, "-00:00:13"}, {800, "00:00:01"}, {0, "00:00:00"}}) {
        RunEngineTestAccess::SetTicks(engine, ticks);
        CRecordingDC dc;
        view->OnDraw(&dc);
        EXPECT_EQ(dc.Records(CRecordingDC::Op::DrawText).back().text, text) << ticks;
    }
    engine.StopRun();
    RunEngineTestAccess::SetTicks(engine, 0);
}

TEST_F(TimelineViewTest, HeaderColoursReadBackFromTheImage) {
    view->OnSize(1000, 600);
    const QImage image = view->Snapshot();
    const COLORREF textColours[] = {kBlack, RGB(255, 0, 0), RGB(0, 128, 0)};
    struct Case {
        CRect box;
        COLORREF color;
    };
    const Case cases[] = {
        {view->m_rcCurTimeLabel, kBlack},
        {view->m_rcExpTimeLabel, RGB(255, 0, 0)},
        {view->m_rcExpTimeValue, kBlack},
        {view->m_rcCurTimeValue, RGB(0, 128, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_GT(Count(image, c.box, c.color), 0) << c.box;
        for (const COLORREF other : textColours) {
            if (other == c.color) continue;
            EXPECT_EQ(Count(image, c.box, other), 0) << c.box;
        }
    }
    EXPECT_EQ(Pixel(image, 0, 0), kWhite) << "erased to the view's background";
    EXPECT_EQ(Pixel(image, 999, 599), kWhite);
}

TEST_F(TimelineViewTest, HintsUpdateExactlyTheRectanglesTheyName) {
    doc.SelectChannel(1);
    doc.SelectChannel(3);
    const CExperimentLayout& rows = view->Layout();
    const CRect box1 = rows.GetChannel(1)->m_rcBox;
    const CRect box3 = rows.GetChannel(3)->m_rcBox;
    const CRect frame3 = rows.GetChannel(3)->m_rcFrame;
    const CRect drug3 = rows.GetChannel(3)->m_rcDrug;
    const CRect exp = view->m_rcExpTimeValue;
    struct Case {
        long hint;
        std::vector<CRect> updated;
    };
    const Case cases[] = {
        {0, {}},
        {Hint::kExpTime, {exp}},
        {Hint::kSelection, {box1, box3}},
        {Hint::kChannelIntervals, {drug3, frame3}},
        {Hint::kRefillTimetable | Hint::kSelectChannel | Hint::kStoreTimetable, {}},
        {0x302, {box1, box3}},  // a selection made on the time line
        {0x7, {box1, box3, exp, drug3, frame3}},
    };
    for (const Case& c : cases) {
        view->updates.clear();
        view->OnUpdate(nullptr, c.hint);
        EXPECT_EQ(view->updates, c.updated) << "hint 0x" << std::hex << c.hint;
    }

    // Only the named rectangle is redrawn into the image: the selection,
    // changed without its hint, stays as it was drawn.
    const QImage before = view->Snapshot();
    doc.SetExperimentTime(3'600'000);
    doc.SelectChannel(5);
    view->OnUpdate(nullptr, Hint::kExpTime);
    const QImage after = view->Snapshot();
    const CRect changed = DifferingBounds(before, after);
    EXPECT_FALSE(changed.IsRectEmpty());
    EXPECT_TRUE(Inside(changed, exp)) << changed << " outside " << exp;
    view->OnUpdate(nullptr, Hint::kSelection);
    EXPECT_FALSE(Inside(DifferingBounds(after, view->Snapshot()), exp));
}

// The finished message goes through the view's queue; the run is cleared
// and the whole view repainted once.
TEST_F(TimelineViewTest, RunIsClearedAfterItsWorkerFinished) {
    doc.AddInterval(*MakeUnit(0, 0, 500));  // channel 0 in use: its bar shows the run's fill
    run.AdoptWorker(std::make_shared<EndedWorker>());
    engine.BeginRun({}, 1'000);
    view->OnSize(1000, 600);  // drawn during the run
    ASSERT_TRUE(view->Layout().ShowsProgress(0));
    RunEngineTestAccess::SetTicks(engine, 40);
    view->updates.clear();

    for (const int told : {1, 2}) {  // the second after the run: nothing
        const bool running = run.HasWorker();
        view->PostWorkerFinished();
        EXPECT_EQ(run.HasWorker(), running) << "queued, not handled on the caller's thread";
        QCoreApplication::sendPostedEvents(view.get());
        EXPECT_TRUE(run.IsIdle()) << told;
        EXPECT_EQ(view->FullUpdates(), 1) << told;
    }
    EXPECT_EQ(engine.TickCount(), 0);
    EXPECT_EQ(view->ShownProgress().count, 0);
    EXPECT_FALSE(view->Layout().ShowsProgress(0));
    EXPECT_TRUE(!run.HasWorker());
}

// Progress news from the tick thread is queued once until the view takes
// it, however many ticks tell it meanwhile.
TEST_F(TimelineViewTest, ProgressNewsIsQueuedOnceUntilTaken) {
    QueuedCalls queued;
    view->installEventFilter(&queued);
    for (int i = 0; i < 3; ++i) view->PostProgress();
    QCoreApplication::sendPostedEvents(view.get());
    EXPECT_EQ(queued.calls, 1);
    view->PostProgress();
    QCoreApplication::sendPostedEvents(view.get());
    EXPECT_EQ(queued.calls, 2);
    view->removeEventFilter(&queued);
}

// A whole on-line run on the engine's clock: the strokes sweep every column of
// the bars in use once, and the end of the run repaints the view as before.
TEST_F(TimelineViewTest, OnlineRunStrokesTheBarsToTheirEndsAndClearsItself) {
    Experiment(1'000, {{0, 0, 300}, {2, 300, 1'000}});
    const QImage before = view->Snapshot();
    run.OnModeOnline();
    engine.StartClock();
    run.OnRun();
    ASSERT_TRUE(!run.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return run.IsIdle(); }));
    engine.StopClock();

    // Each column stroked exactly once turns every pixel of the bar.
    const QImage& stroked = view->imageAtProgressEnd;
    ASSERT_FALSE(stroked.isNull());
    for (const int c : {0, 2}) {
        EXPECT_EQ(Differing(before, stroked, Bar(c)), Bar(c).Width() * Bar(c).Height()) << "channel " << c;
    }
    EXPECT_EQ(Differing(before, stroked, Bar(1)), 0) << "a channel without intervals has no stroke";
    EXPECT_EQ(Pixel(stroked, Bar(0).right - 2, Bar(0).top + 5), kBlue) << "the stroke reaches the end";

    EXPECT_EQ(engine.TickCount(), 0);
    EXPECT_TRUE(!run.HasWorker());
    const QImage after = view->Snapshot();
    EXPECT_EQ(after, before) << "the end of the run repaints the bars without progress";
    // The screen shows the image.
    EXPECT_EQ(view->grab().toImage().convertToFormat(after.format()), after);
}

// A repaint in the middle of a run fills the bars exactly as far as the
// strokes had come, so the strokes carry on from there.
TEST_F(TimelineViewTest, RepaintDuringARunShowsTheProgressSoFar) {
    Experiment(10'000, {{0, 8'000, 9'000}, {2, 0, 10'000}});  // 500 ticks
    ExpectRepaintMidRunAsStroked();
}

// The valve outlines and the wash-in, repainted mid-run, are what the strokes
// made of them: the part passed in the colours the not-XOR pen gives.
TEST_F(TimelineViewTest, RepaintDuringARunShowsTheTransitDrawingAsStroked) {
    // Channel 0's outline (2 s to 7 s) and wash-in (4 s to 6.7 s: τ = 0.9 s)
    // and channel 2's outline, cut at the bar's start, all reach past the middle.
    const Checked<TransitRig> rig = RigFromDelays({2.0, 0, 1.0, 0, 0, 0, 0, 0}, 2.0, 30.0);
    ASSERT_TRUE(rig.value) << rig.error;
    {
        TransitSettings changed = doc.Transit();
        changed.rig = *rig.value;
        doc.SetTransit(changed);
    }
    Experiment(10'000, {{0, 4'000, 9'000}, {2, 0, 10'000}});
    ExpectRepaintMidRunAsStroked();
}

// The last resort, when the program's close has not waited for the run's
// end: the view stops a run still going or paused and joins its worker.
TEST_F(TimelineViewTest, DestroyingTheViewMidRunStopsTheRun) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        if (!view) {
            view = std::make_unique<TestView>(doc, &run);
            view->show();
        }
        Experiment(60'000, {{0, 0, 30'000}});
        run.OnModeOnline();
        engine.StartClock();
        run.OnRun();
        ASSERT_TRUE(WaitUntil([&] { return engine.ReadProgress().count > 0; }));
        if (paused) {
            ASSERT_TRUE(engine.PauseRun());
        }
        view.reset();
        EXPECT_TRUE(engine.WaitIdle(std::chrono::seconds(5))) << "once the run's end has gone out";
        EXPECT_TRUE(!run.HasWorker());
        EXPECT_TRUE(engine.ReadEnding().stopped) << "ended by the stop request, not at its limit";
        EXPECT_EQ(run.RunTarget(), nullptr);
        engine.StopClock();
    }
}

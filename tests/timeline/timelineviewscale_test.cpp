#include <QFontMetrics>
#include <QString>
#include <QTransform>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fakeserializer.h"
#include "imagepixels.h"
#include "model/experimentdocument.h"
#include "platform/recordingdc.h"
#include "qtwait.h"
#include "runfixture.h"
#include "scripteduiservices.h"
#include "strokedview.h"
#include "timeline/imagedc.h"
#include "timeline/timelineview.h"

// The time line at the screen's scale factor. These tests run with the others
// at 1, and on their own again at QT_SCALE_FACTOR 1.5 and 2 (CMakeLists.txt).

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// The demonstration experiment (examples/demo.json): channel, start, stop, drug.
const std::tuple<int, int, int, const char*> kDemo[] = {
    {0, 0, 10'000, "Ringer (control)"},      {0, 25'000, 35'000, "Ringer (control)"},
    {0, 50'000, 60'000, "Ringer (control)"}, {1, 10'000, 15'000, "ACh 10 uM"},
    {2, 15'000, 25'000, "ACh 100 uM"},       {3, 35'000, 50'000, "Atropine 1 uM"},
    {4, 40'000, 45'000, "ACh 10 uM + Atropine"}, {6, 45'000, 50'000, "High K+ wash"},
};

// The ratio this run of the tests was started with.
qreal ScaleFactor() {
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

bool Overlap(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The demonstration experiment in a view on the offscreen platform.
class TimelineViewScaleTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(60'000);
        for (const auto& [channel, start, stop, drug] : kDemo) {
            auto unit = MakeUnit(channel, start, stop, drug);
            unit->m_fStart = float(start) / 60'000.0f;
            unit->m_fStop = float(stop) / 60'000.0f;
            doc.AddInterval(*unit);
        }
        view = std::make_unique<StrokedView>(doc, &run);
        view->resize(1000, 600);
        view->show();
    }
    void TearDown() override {
        if (!run.IsIdle() || run.HasWorker()) engine.StartClock();
        view.reset();
        engine.StopClock();
    }
    // rc's pixels in the image.
    CRect Pixels(const CRect& rc) const {
        const QRect r = CImageDC::DeviceRect(rc, view->devicePixelRatio());
        return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentRun run{doc, engine, [] { return true; }};
    std::unique_ptr<StrokedView> view;  // goes before the document
};

}  // namespace

TEST_F(TimelineViewScaleTest, ImageHasTheScreensPixelRatioAndIsShownPixelForPixel) {
    const qreal ratio = ScaleFactor();
    ASSERT_DOUBLE_EQ(view->devicePixelRatio(), ratio);
    const QImage image = view->Snapshot();
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), ratio);
    EXPECT_EQ(image.size(), QSize(qRound(1000 * ratio), qRound(600 * ratio)));
    EXPECT_EQ(view->grab().toImage().convertToFormat(image.format()), image);

    // Drawn at the ratio, not drawn at 1 and enlarged: at 2, an enlarged
    // drawing is made of 2 x 2 blocks of one colour, and text is not.
    if (ratio != 2.0) return;
    const CRect text = Pixels(view->m_rcExpTimeLabel);
    int mixedBlocks = 0;
    for (int y = text.top & ~1; y + 1 < text.bottom; y += 2) {
        for (int x = text.left & ~1; x + 1 < text.right; x += 2) {
            const QRgb p = image.pixel(x, y);
            mixedBlocks += p != image.pixel(x + 1, y) || p != image.pixel(x, y + 1) || p != image.pixel(x + 1, y + 1);
        }
    }
    EXPECT_GT(mixedBlocks, 0);
}

// Every text of the time line fits its rectangle whole (as wide and as high
// as the font writes it), and no rectangle overlaps another text or a bar,
// in the views that a 1280 x 1024 screen gives at 1, 1.5 and 2 and an
// 800 x 600 screen at 1.
TEST_F(TimelineViewScaleTest, TextsFitTheirRectanglesAndNeverOverlap) {
    const QFontMetrics metrics(CImageDC::Font());
    for (const QSize size : {QSize(1270, 880), QSize(840, 560), QSize(630, 420), QSize(790, 430)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        view->resize(size);
        ASSERT_EQ(view->ClientSize(), (CSize{size.width(), size.height()}));
        CRecordingDC dc;
        view->OnDraw(&dc);
        const auto texts = dc.Records(CRecordingDC::Op::DrawText);
        ASSERT_EQ(texts.size(), 4u + 8 * 2 + 6);  // header; caption and label per row; six drugs
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& t = texts[i];
            const int width = metrics.horizontalAdvance(QString::fromStdString(t.text));
            EXPECT_GE(t.rect.Width(), width) << t.text << " in " << t.rect;
            EXPECT_GE(t.rect.Height(), metrics.height()) << t.text << " in " << t.rect;
            EXPECT_LE(t.rect.left + width, size.width()) << t.text << " in " << t.rect;
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(Overlap(t.rect, texts[j].rect)) << t.text << " " << t.rect << " and "
                                                             << texts[j].text << " " << texts[j].rect;
            }
            for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
                EXPECT_FALSE(Overlap(t.rect, view->Layout().GetChannel(c)->m_rcFrame)) << t.text << " and bar " << c;
            }
        }
    }
}

// The run's workers draw into the image at its ratio: each column's stroke
// turns its own pixels, so a whole run turns every pixel of the bars in use
// exactly once, and the run's end repaints them as they were.
TEST_F(TimelineViewScaleTest, StrokesCoverEveryPixelOfTheBarsOnce) {
    doc.RescaleIntervals(60'000, 1'000);  // a run of 50 ticks
    doc.SetExperimentTime(1'000);
    view->OnSize(1000, 600);
    const QImage before = view->Snapshot();
    run.OnModeOnline();
    engine.StartClock();
    run.OnRun();
    ASSERT_FALSE(run.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return run.IsIdle(); }));
    engine.StopClock();
    const QImage& stroked = view->imageAtProgressEnd;
    ASSERT_FALSE(stroked.isNull());
    for (const int c : {0, 4}) {
        const CRect bar = Pixels(view->Layout().GetChannel(c)->m_rcBar);
        EXPECT_EQ(Differing(before, stroked, bar), bar.Width() * bar.Height()) << "channel " << c;
    }
    EXPECT_EQ(Differing(before, stroked, Pixels(view->Layout().GetChannel(5)->m_rcBar)), 0) << "no intervals, no stroke";
    EXPECT_EQ(view->Snapshot(), before);
}

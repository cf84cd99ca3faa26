#include "export/painterdc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "imagepixels.h"

namespace {

constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A white image drawn on at twice the logical size, the logical origin at (10, 20).
class PainterDCTest : public ::testing::Test {
protected:
    void SetUp() override { image.fill(Qt::white); }

    QImage image{200, 200, QImage::Format_RGB32};
};

TEST_F(PainterDCTest, LogicalRectanglesComeOutScaledAndPlaced) {
    {
        QPainter painter(&image);
        {
            CPainterDC dc(painter, {10, 20}, 2);
            EXPECT_EQ(dc.LPtoDP({5, 5, 10, 8}), (CRect{20, 30, 30, 36}));
            dc.FillRect({5, 5, 10, 8}, CBrush{kGreen});
            dc.Rectangle({20, 20, 30, 30}, CBrush{kWhite});
        }
        // The painter is handed back as it came.
        EXPECT_TRUE(painter.transform().isIdentity());
    }
    EXPECT_EQ(Count(image, {20, 30, 30, 36}, kGreen), 10 * 6);
    EXPECT_EQ(Count(image, {0, 0, 200, 200}, kGreen), 10 * 6);
    // The rectangle's frame is one logical unit, two pixels; its inside the brush's.
    EXPECT_EQ(Count(image, {50, 60, 52, 80}, kBlack), 2 * 20);
    EXPECT_EQ(Count(image, {50, 60, 70, 62}, kBlack), 20 * 2);
    EXPECT_EQ(Count(image, {52, 62, 68, 78}, kWhite), 16 * 16);
}

TEST_F(PainterDCTest, TextIsWrittenInItsColourAndClippedToItsRectangle) {
    {
        QPainter painter(&image);
        CPainterDC dc(painter, {10, 20}, 2);
        dc.SetTextColor(kBlack);
        dc.DrawText("WWWWWWWWWW", {0, 0, 20, 20});
        const CSize extent = dc.TextExtent("WWWWWWWWWW");
        EXPECT_GT(extent.cx, 20);
        EXPECT_GT(extent.cy, 10);
        const CRect cell = dc.TextOut(0, 40, "W");
        EXPECT_EQ(cell.left, 0);
        EXPECT_EQ(cell.top, 40);
        EXPECT_EQ(cell.Width(), dc.TextExtent("W").cx);
    }
    const auto written = [this](const CRect& rc) {
        return rc.Width() * rc.Height() - Count(image, rc, kWhite);
    };
    EXPECT_GT(written({10, 20, 50, 60}), 0);
    EXPECT_EQ(written({50, 0, 200, 60}), 0);  // past the text's rectangle
    EXPECT_GT(written({10, 100, 50, 140}), 0);
}

}  // namespace

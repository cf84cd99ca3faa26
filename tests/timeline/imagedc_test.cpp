/*
 * Draws through the image-backed context onto small white images and checks the result pixel by
 * pixel. The fixture's helpers reduce an image to a number or a rectangle: how much is inked, how
 * much has one colour, and where that colour lies. Expected values are therefore exact pixel
 * counts and edges, except for text, whose glyph shapes depend on the font and get a small
 * tolerance. The last tests build their own images to cover another pixel format and fractional
 * device pixel ratios.
 */
#include "timeline/imagedc.h"

#include <QImage>
#include <gtest/gtest.h>
#include <algorithm>
#include <iomanip>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Gives colours a type of their own, so that failure messages print them as six hex digits instead
// of a decimal number.
struct Hex {
    COLORREF color;
};
std::ostream& operator<<(std::ostream& os, Hex h) {
    // The width holds for one number only, and std::dec returns the stream to decimal for
    // coordinates printed after it.
    return os << "0x" << std::hex << std::setw(6) << std::setfill('0') << h.color << std::dec;
}

// A white image with a context over it; pixels are read back as COLORREF.
class ImageDCTest : public ::testing::Test {
protected:
    ImageDCTest() : m_image(64, 48, QImage::Format_RGB32), m_dc(m_image) {
        // A new QImage holds uninitialised pixels, so nothing can be counted before this fill.
        m_image.fill(Qt::white);
    }

    COLORREF Pixel(int x, int y) const {
        const QRgb p = m_image.pixel(x, y);
        return RGB(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
    }

    // How many pixels inside (or, with inside false, outside) rc are not white.
    int Inked(const CRect& rc, bool inside = true) const {
        int n = 0;
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x) {
                // Right and bottom edges are outside: {10, 10, 20, 16} covers 10 by 6 pixels.
                // Calls with inside true and false split the image without overlap.
                if (rc.PtInRect({x, y}) == inside && Pixel(x, y) != kWhite) ++n;
            }
        }
        return n;
    }

    // How many pixels have exactly the given colour.
    int Count(COLORREF color) const {
        int n = 0;
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x) n += Pixel(x, y) == color;
        }
        return n;
    }

    // The smallest rectangle holding every pixel of the given colour.
    CRect Bounds(COLORREF color) const {
        // Starts inverted so that the first match sets all four edges; a single pixel at (3, 5)
        // gives {3, 5, 4, 6}. With no match it stays inverted, which tests can detect as an empty
        // rectangle.
        CRect r{m_image.width(), m_image.height(), 0, 0};
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x) {
                if (Pixel(x, y) != color) continue;
                r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                     std::max(r.bottom, y + 1)};
            }
        }
        return r;
    }

    // Declared before the context, which is built over it, so it is constructed first and
    // destroyed last.
    QImage m_image;
    CImageDC m_dc;
};

struct PixelCase {
    CPoint at;
    COLORREF color;
};

}  // namespace

TEST_F(ImageDCTest, FillRectCoversLeftAndTopButNotRightAndBottom) {
    m_dc.FillRect({10, 10, 20, 15}, {kRed});
    // Pairs the last pixels inside, such as (19, 14), with the first ones outside, such as (20,
    // 14) and (19, 15).
    const PixelCase cases[] = {
        {{10, 10}, kRed},   {{19, 14}, kRed},   {{20, 10}, kWhite}, {{10, 15}, kWhite},
        {{9, 10}, kWhite},  {{10, 9}, kWhite},  {{19, 15}, kWhite}, {{20, 14}, kWhite},
    };
    for (const PixelCase& c : cases) EXPECT_EQ(Hex{Pixel(c.at.x, c.at.y)}.color, c.color) << c.at;
    EXPECT_EQ(Inked({10, 10, 20, 15}, false), 0);

    // Reversed edges fill nothing.
    m_dc.FillRect({40, 30, 30, 20}, {kRed});
    // The reversed rectangle spans x 30 to 39 and y 20 to 29, outside the first one, so any ink
    // there would be counted.
    EXPECT_EQ(Inked({10, 10, 20, 15}, false), 0);
}

// The frame lies within the rectangle, so {10, 10, 20, 16} leaves the brush x 11 to 18 and y 11 to
// 14.
TEST_F(ImageDCTest, RectangleHasABlackOnePixelFrameAndTheBrushInside) {
    m_dc.Rectangle({10, 10, 20, 16}, {kGreen});
    m_dc.Rectangle({30, 30, 32, 32}, {kGreen});  // too small for an inside
    const PixelCase cases[] = {
        {{10, 10}, kBlack}, {{19, 10}, kBlack}, {{10, 15}, kBlack}, {{19, 15}, kBlack},
        {{15, 10}, kBlack}, {{15, 15}, kBlack}, {{10, 13}, kBlack}, {{19, 13}, kBlack},
        {{11, 11}, kGreen}, {{18, 14}, kGreen}, {{15, 12}, kGreen},
        {{20, 10}, kWhite}, {{10, 16}, kWhite}, {{9, 12}, kWhite},  {{15, 9}, kWhite},
        {{30, 30}, kBlack}, {{31, 31}, kBlack}, {{32, 31}, kWhite}, {{31, 32}, kWhite},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(Pixel(c.at.x, c.at.y), c.color) << c.at << " is " << Hex{Pixel(c.at.x, c.at.y)};
    }
    EXPECT_EQ(Inked({10, 10, 20, 16}) + Inked({30, 30, 32, 32}), 10 * 6 + 4);
}

TEST_F(ImageDCTest, FrameRectColoursTheOutlineAndLeavesTheInside) {
    // A coloured ground shows whether FrameRect leaves the inside alone; on white, an inside
    // erased to white would go unnoticed.
    m_dc.FillRect({10, 10, 20, 16}, {kGreen});
    m_dc.FrameRect({10, 10, 20, 16}, kRed);
    m_dc.FrameRect({30, 30, 31, 34}, kRed);  // one column wide: the column
    const PixelCase cases[] = {
        {{10, 10}, kRed},   {{19, 10}, kRed},   {{10, 15}, kRed},   {{19, 15}, kRed},
        {{15, 10}, kRed},   {{15, 15}, kRed},   {{10, 13}, kRed},   {{19, 13}, kRed},
        {{11, 11}, kGreen}, {{18, 14}, kGreen}, {{15, 12}, kGreen},
        {{20, 10}, kWhite}, {{10, 16}, kWhite}, {{9, 12}, kWhite},  {{15, 9}, kWhite},
        {{30, 30}, kRed},   {{30, 33}, kRed},   {{31, 31}, kWhite}, {{30, 34}, kWhite},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(Pixel(c.at.x, c.at.y), c.color) << c.at << " is " << Hex{Pixel(c.at.x, c.at.y)};
    }
    // Corners belong to the rows: two rows of 10, two columns of 4 between them, and 4 pixels of
    // the narrow frame make 32.
    EXPECT_EQ(Count(kRed), 2 * 10 + 2 * 4 + 4);
    EXPECT_EQ(Count(kGreen), 8 * 4);

    // A context clipped to a part draws only the frame's pixels inside it.
    CImageDC part(m_image, {0, 0, 42, 48});
    part.FrameRect({40, 40, 50, 45}, kBlue);
    EXPECT_EQ(Bounds(kBlue), (CRect{40, 40, 42, 45}));
    // Framing the clipped rectangle {40, 40, 42, 45} instead would add a false right edge at x 41
    // and give 10 pixels.
    EXPECT_EQ(Count(kBlue), 7);  // two columns of the top and bottom rows, and the left column
}

TEST_F(ImageDCTest, NotXorBluePenGivesExactColours) {
    struct Case {
        COLORREF background, result;
    };
    // Each channel becomes the inverse of pen XOR background. Blue on white gives (0, 0, 255). On
    // green, red is ~(0 ^ 0) = 255, green is ~(0 ^ 128) = 127 and blue is ~(255 ^ 0) = 0.
    const Case cases[] = {{kWhite, kBlue}, {kGreen, RGB(255, 127, 0)}};
    for (const Case& c : cases) {
        // Covers the whole image, which also wipes the line left by the case before.
        m_dc.FillRect({0, 0, 64, 48}, {c.background});
        m_dc.NotXorVLine(30, 5, 40, kBlue);
        for (int y = 5; y < 40; ++y) {
            ASSERT_EQ(Pixel(30, y), c.result) << "row " << y << " is " << Hex{Pixel(30, y)}
                                              << " on " << Hex{c.background};
        }
        // The end row is excluded: the line covers rows 5 to 39, so row 40 keeps its background
        // like row 4 and the neighbouring columns.
        for (const CPoint pt : {CPoint{29, 20}, CPoint{31, 20}, CPoint{30, 4}, CPoint{30, 40}}) {
            EXPECT_EQ(Pixel(pt.x, pt.y), c.background) << pt;
        }
    }
}

// Not-XOR with the same pen undoes itself whatever lies beneath. Column 30 crosses green, a mixed
// colour, the black frame, red and white, so several backgrounds are tried at once.
TEST_F(ImageDCTest, DrawingAColumnTwiceRestoresIt) {
    m_dc.FillRect({0, 0, 64, 16}, {kGreen});
    m_dc.FillRect({0, 16, 64, 32}, {RGB(12, 200, 77)});
    m_dc.Rectangle({4, 20, 60, 44}, {kRed});
    // A deep copy, so drawing into the image cannot reach the reference.
    const QImage before = m_image.copy();
    for (const COLORREF pen : {kBlue, kGreen, RGB(200, 17, 99)}) {
        m_dc.NotXorVLine(30, 0, 48, pen);
        // Without this check, a stroke that drew nothing would pass the restore test.
        EXPECT_NE(m_image, before) << Hex{pen};
        m_dc.NotXorVLine(30, 0, 48, pen);
        EXPECT_EQ(m_image, before) << Hex{pen};
    }
}

TEST_F(ImageDCTest, TextIsInTheTextColourAndClippedToItsRectangle) {
    const CRect rc{10, 10, 40, 18};  // narrower and lower than the text
    m_dc.SetTextColor(kRed);
    m_dc.DrawText("MMMMMMMMMMMM", rc);
    EXPECT_GT(Inked(rc), 0);
    EXPECT_EQ(Inked(rc, false), 0);
    const CRect red = Bounds(kRed);
    // Equal counts mean that no glyph edge is blended with the background.
    EXPECT_EQ(Count(kRed), Inked(rc)) << "text pixels other than the text colour";
    // Two pixels allow for blank space at the left of the first glyph.
    EXPECT_LE(red.left, rc.left + 2) << "left-aligned";
    EXPECT_EQ(red.right, rc.right) << "cut at the right edge";
}

TEST_F(ImageDCTest, TextIsOneLineAlignedLeftAndTop) {
    const CRect rc{5, 4, 64, 48};
    m_dc.SetTextColor(kBlue);
    m_dc.DrawText("Hi\nthere", rc);
    const CRect blue = Bounds(kBlue);
    EXPECT_FALSE(blue.IsRectEmpty());
    EXPECT_LE(blue.left, rc.left + 2);
    // Capitals may start below the top of the text cell, hence the half text height of tolerance.
    EXPECT_LE(blue.top, rc.top + CImageDC::kTextPixelSize / 2);
    EXPECT_LE(blue.bottom, rc.top + CImageDC::kTextPixelSize + 2) << "a second line was drawn";
}

TEST_F(ImageDCTest, TextOutStartsAtItsPointUnclipped) {
    m_dc.SetTextColor(kGreen);
    m_dc.TextOut(50, 20, "MMMM");  // runs past the image's right edge
    const CRect green = Bounds(kGreen);
    EXPECT_GE(green.left, 50);
    EXPECT_LE(green.left, 52);
    EXPECT_GE(green.top, 20);
    EXPECT_LE(green.bottom, 20 + CImageDC::kTextPixelSize + 2);
    // The ink reaches the image's last column, so only the image itself cut the text.
    EXPECT_EQ(green.right, 64);
    EXPECT_EQ(Inked(green, false), 0);
}

// The running time is written again and again at one place: each text
// replaces the one before, as on a fresh image.
TEST_F(ImageDCTest, TextWrittenOverTextReplacesIt) {
    m_dc.SetTextColor(kGreen);
    m_dc.TextOut(2, 2, "00:00:08");
    const CRect cell = m_dc.TextOut(2, 2, "00:00:11");
    // The cell said is the part that changed: the window repaints no more.
    const CRect green = Bounds(kGreen);
    EXPECT_TRUE(cell.left <= green.left && green.right <= cell.right && cell.top <= green.top &&
                green.bottom <= cell.bottom)
        << "cell " << cell << ", text " << green;
    EXPECT_LE(cell.bottom, 2 + CImageDC::kTextPixelSize + 4);
    // Comparing whole images catches any pixel of the old 8 that shows around the new 1.
    QImage fresh(m_image.size(), QImage::Format_RGB32);
    fresh.fill(Qt::white);
    CImageDC freshDC(fresh);
    freshDC.SetTextColor(kGreen);
    freshDC.TextOut(2, 2, "00:00:11");
    EXPECT_EQ(m_image, fresh);
}

TEST_F(ImageDCTest, BytesThatAreNotUtf8AreStillDrawn) {
    const CRect rc{0, 0, 64, 20};
    // None of these bytes forms a valid sequence except the bracket: 0xFF never occurs in UTF-8,
    // 0xC3 needs a continuation byte after it, and 0x80 is a continuation without a start.
    m_dc.DrawText("\xFF\xC3(\x80", rc);
    // Asks only that something is drawn, not which glyphs replace the bad bytes.
    EXPECT_GT(Inked(rc), 0);
    EXPECT_EQ(Count(kBlack), Inked(rc));
}

TEST_F(ImageDCTest, SetTextColorReturnsThePreviousColour) {
    EXPECT_EQ(m_dc.GetTextColor(), kBlack);
    EXPECT_EQ(m_dc.SetTextColor(kRed), kBlack);
    // Returns what the call before it set, not the initial black.
    EXPECT_EQ(m_dc.SetTextColor(kGreen), kRed);
    EXPECT_EQ(m_dc.GetTextColor(), kGreen);
}

TEST(ImageDCFormatTest, AnImageOfAnotherFormatIsConvertedSoRasterOpsStayExact) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    CImageDC dc(image);
    // The constructor converts the caller's own image, so its format has changed here although
    // nothing was drawn yet.
    EXPECT_EQ(image.format(), CImageDC::ImageFormat());
    dc.NotXorVLine(3, 0, 8, kBlue);
    EXPECT_EQ(image.pixel(3, 5), qRgb(0, 0, 255));
    // The neighbouring column also shows that the white fill survived the conversion.
    EXPECT_EQ(image.pixel(4, 5), qRgb(255, 255, 255));
}

// At the ratios of dense screens: rectangles that meet in logical units meet
// in pixels, without gap or overlap; strokes turn each pixel of the columns
// they cover exactly once, drawn in blocks or column by column; a clipped
// context draws nothing outside its clip; text written twice is replaced.
TEST(ImageDCRatioTest, LogicalRectanglesTileThePixelsAtEveryRatio) {
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        // At ratio 1.25, 41 by 23 units come to 51.25 by 28.75 pixels, and at 1.5 to 61.5 by 34.5,
        // so edges have to be rounded consistently.
        QImage image(CImageDC::DeviceRect({0, 0, 41, 23}, ratio).size(), CImageDC::ImageFormat());
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        const auto count = [&image](QRgb colour) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
            }
            return n;
        };
        const int all = image.width() * image.height();
        CImageDC dc(image);
        // Blocks of three columns, the last cut to 39 and 40. White under a blue pen turns blue; a
        // pixel missed or stroked twice would be white and lower the count.
        for (int x = 0; x < 41; x += 3) dc.NotXorVLines(x, std::min(x + 3, 41), 0, 23, kBlue);
        EXPECT_EQ(count(qRgb(0, 0, 255)), all);
        // Stroking blue with blue gives white, so an all-white image shows that single columns
        // cover the same pixels as the blocks did.
        for (int x = 0; x < 41; ++x) dc.NotXorVLine(x, 0, 23, kBlue);
        EXPECT_EQ(count(qRgb(255, 255, 255)), all);

        dc.FillRect({0, 0, 13, 11}, {kRed});
        dc.FillRect({13, 0, 41, 11}, {kGreen});
        dc.FillRect({0, 11, 41, 23}, {kBlue});
        // The three rectangles meet at x 13 and y 11; a gap between them would stay white and
        // lower the sum.
        EXPECT_EQ(count(qRgb(255, 0, 0)) + count(qRgb(0, 128, 0)) + count(qRgb(0, 0, 255)), all);

        image.fill(Qt::white);
        CImageDC clipped(image, {7, 5, 20, 15});
        clipped.TextOut(0, 0, "MMMMMMMM");
        clipped.NotXorVLines(0, 41, 0, 23, kGreen);
        // Drawn last, the red hides the text and strokes within the clip, so whatever leaked
        // outside it is neither red nor white.
        clipped.FillRect({0, 0, 41, 23}, {kRed});
        const QRect clip = CImageDC::DeviceRect({7, 5, 20, 15}, ratio);
        EXPECT_EQ(count(qRgb(255, 0, 0)), clip.width() * clip.height());
        // Fails if the text or the strokes touched a pixel outside the clip.
        EXPECT_EQ(count(qRgb(255, 255, 255)), all - clip.width() * clip.height());

        image.fill(Qt::white);
        dc.SetTextColor(kGreen);
        dc.TextOut(2, 2, "00:00:08");
        dc.TextOut(2, 2, "00:00:11");
        QImage fresh(image.size(), CImageDC::ImageFormat());
        // Text is drawn at the image's ratio, so the reference needs the same one to match pixel
        // for pixel.
        fresh.setDevicePixelRatio(ratio);
        fresh.fill(Qt::white);
        CImageDC freshDC(fresh);
        freshDC.SetTextColor(kGreen);
        freshDC.TextOut(2, 2, "00:00:11");
        EXPECT_EQ(image, fresh);
    }
}

/*
 * Checks the program's SVG icons as they are built into its resources. One table of file names and
 * design sizes drives a test for each icon, which draws it both directly and through QIcon, and is
 * also compared with the resource folder, so an icon added or removed there needs the same change
 * in the table. A last test compares the outlines of the connection icons. Drawings are judged by
 * counting pixels that are at least half opaque, not by their colours.
 */
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct IconCase {
    const char* name;
    // Must equal the default size that the SVG file itself declares.
    QSize size;
};

const std::vector<IconCase> kIcons = {
    {"new.svg", {21, 19}},         {"open.svg", {21, 19}},       {"save.svg", {21, 19}},
    {"saveas.svg", {21, 19}},      {"connect.svg", {21, 19}},    {"setupwindow.svg", {21, 19}},
    {"modesetup.svg", {21, 19}},   {"run.svg", {21, 19}},        {"pause.svg", {21, 19}},
    {"stop.svg", {21, 19}},        {"manualmode.svg", {21, 19}}, {"onlinemode.svg", {21, 19}},
    {"offlinemode.svg", {21, 19}}, {"hostmanualmode.svg", {21, 19}},
    {"download.svg", {21, 19}},    {"compensate.svg", {21, 19}}, {"about.svg", {21, 19}},
    {"undo.svg", {21, 19}},        {"redo.svg", {21, 19}},
    {"app.svg", {32, 32}},
    {"viewwindow.svg", {16, 16}},  {"setupwindowframe.svg", {16, 16}},
    {"connected.svg", {16, 16}},   {"disconnected.svg", {16, 16}},
    {"connecting.svg", {16, 16}},  {"aboutpicture.svg", {40, 42}},
};

// GoogleTest finds this function through the namespace of IconCase, so the two must stay together;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const IconCase& icon, std::ostream* out) { *out << icon.name; }

// Sizes are compared as text so that a failure reads like 21x19.
std::string SizeText(const QSize& size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

QString ResourcePath(const char* name) { return QString(":/icons/") + name; }

// The icon drawn by the SVG renderer on a transparent image of its design size.
QImage Render(const char* name) {
    QSvgRenderer renderer(ResourcePath(name));
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
    // A new QImage has undefined content, so without this the pixels that the icon leaves alone
    // would have random opacity.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Pixels that are at least half opaque.
int VisiblePixels(const QImage& image) {
    // The image of a pixmap may come in another format, so both sources are brought to the same
    // one before counting.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) >= 128) ++visible;
        }
    }
    return visible;
}

// Empty, as it only gives TEST_P its parameter type.
class IconsTest : public ::testing::TestWithParam<IconCase> {
protected:
};

TEST_P(IconsTest, LoadsFromTheResourceAndDrawsAtItsDesignSize) {
    const IconCase& icon = GetParam();
    QSvgRenderer renderer(ResourcePath(icon.name));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(SizeText(renderer.defaultSize()), SizeText(icon.size));

    // An icon drawn mostly outside its canvas, or as a speck, shows too little.
    const int area = icon.size.width() * icon.size.height();
    // Asks for a tenth of the canvas without fractions: 21 by 19 is 399 pixels, so 40 visible ones
    // pass (400) and 39 do not (390).
    EXPECT_GE(VisiblePixels(Render(icon.name)) * 10, area);

    // QIcon goes through the SVG icon engine, as the toolbar and windows do.
    const QPixmap pixmap = QIcon(ResourcePath(icon.name)).pixmap(icon.size);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(SizeText(pixmap.size()), SizeText(icon.size));
    EXPECT_GE(VisiblePixels(pixmap.toImage()) * 10, area);
}

INSTANTIATE_TEST_SUITE_P(AllIcons, IconsTest, ::testing::ValuesIn(kIcons),
                         [](const ::testing::TestParamInfo<IconCase>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "new.svg" becomes "new". Each name in the table needs a dot, since
                             // erase throws when find has found none.
                             name.erase(name.find('.'));
                             return name;
                         });

TEST(IconResourceTest, HoldsExactlyTheListedIcons) {
    QStringList expected;
    for (const IconCase& icon : kIcons) expected << icon.name;
    // The folder is listed by name, so the table's names are sorted too before the lists are
    // compared.
    expected.sort();
    EXPECT_EQ(QDir(":/icons").entryList(QDir::Files, QDir::Name), expected);
}

// Colour alone does not tell the states apart for every reader: the
// connection icons (connected, connecting, disconnected) must differ in
// which pixels they cover, each from each.
TEST(IconResourceTest, ConnectionStatesDifferInShapeNotOnlyInColour) {
    const char* const names[] = {"connected.svg", "connecting.svg", "disconnected.svg"};
    for (int a = 0; a < 3; ++a) {
        // Starting at a + 1 takes each pair once and never compares an icon with itself.
        for (int b = a + 1; b < 3; ++b) {
            const QImage one = Render(names[a]);
            const QImage other = Render(names[b]);
            // The loops below use the same x and y in both images, which needs equal sizes.
            ASSERT_EQ(one.size(), other.size());
            int differing = 0;
            for (int y = 0; y < one.height(); ++y) {
                for (int x = 0; x < one.width(); ++x) {
                    // Counts a pixel that just one of the two icons covers; a mere change of
                    // colour leaves the count as it is.
                    if ((qAlpha(one.pixel(x, y)) >= 128) != (qAlpha(other.pixel(x, y)) >= 128)) ++differing;
                }
            }
            // At 16 by 16, which is 256 pixels, at least 26 have to differ.
            EXPECT_GE(differing * 10, one.width() * one.height()) << names[a] << " and " << names[b];
        }
    }
}

}  // namespace

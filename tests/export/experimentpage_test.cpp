/*
 * Writes a one-minute experiment as a PNG, SVG or PDF page and reads the file back: pixels for
 * PNG, parsed XML for SVG, and the output of the pdfinfo, pdftoppm and pdftotext commands for PDF.
 * The fixture fills the document before each of its tests; a test may then change the document or
 * the page info, and calls Write, where an empty string means success. Other tests check that
 * writing leaves the document as it was, that a failed write keeps the old file, and that the
 * file's extension picks the format.
 */
#include "export/experimentpage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "export/offscreenapplication.h"
#include "export/pagelayout.h"
#include "export/timeaxis.h"
#include "fakeserializer.h"
#include "imagepixels.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

// The green CChannel fills an interval with as long as no progress has reached it.
constexpr COLORREF kGreen = RGB(0, 128, 0);

// What a command prints on its standard output.
std::string Output(const std::string& command) {
    std::string out;
    // If no pipe opens, the result is an empty string, so the caller's search for a text fails and
    // reports it.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// What an SVG file holds that a test reads: its title, view box and texts.
struct SvgContent {
    QString title, viewBox;
    QStringList texts;
    bool parsed = false;
};
SvgContent ReadSvg(const fs::path& file) {
    QXmlStreamReader svg(QByteArray::fromStdString(ReadFileText(file)));
    SvgContent content;
    // A depth rather than a flag, so characters in elements nested inside a text element are
    // collected too.
    int depthInText = 0;
    while (!svg.atEnd()) {
        svg.readNext();
        if (svg.isStartElement() && svg.name() == u"svg")
            content.viewBox = svg.attributes().value("viewBox").toString();
        // readElementText moves the reader on to the title's end tag, so the checks below see that
        // tag and not the start.
        if (svg.isStartElement() && svg.name() == u"title") content.title = svg.readElementText();
        if (svg.isStartElement() && svg.name() == u"text") ++depthInText;
        if (svg.isEndElement() && svg.name() == u"text") --depthInText;
        // Each run of characters becomes an entry of its own. Tests that look for part of a text
        // therefore join the list first.
        if (svg.isCharacters() && depthInText > 0) content.texts.append(svg.text().toString());
    }
    // The loop also ends on malformed XML, because atEnd is true after an error; only hasError
    // tells the two endings apart.
    content.parsed = !svg.hasError();
    return content;
}

// A minute's experiment: intervals on four channels with gaps between them,
// drugs with characters XML must escape and one a file may hold but a page
// cannot show as it is.
class ExperimentPageTest : public ::testing::Test {
protected:
    static constexpr int kExpTime = 60'000;
    struct Interval {
        // Channels count from 0, as in the document; the page's texts count them from 1. Times are
        // in milliseconds.
        int channel, start, stop;
        const char* drug;
    };
    // Gaps on one channel must stay wider than a second, since the PNG test samples one second
    // outside each end. Channel 2 must stay empty: two tests rely on it. The escape in the fourth
    // drug ends before the "n", which is no hexadecimal digit.
    static constexpr Interval kIntervals[] = {
        {0, 0, 10'000, "Ringer (control)"},        {0, 25'000, 35'000, "Ringer (control)"},
        {1, 10'000, 15'000, "ACh <10 uM> & more"}, {4, 40'000, 45'000, "Tab\x01name"},
        {7, 50'000, 60'000, "High K+ wash"},
    };

    void SetUp() override {
        // A fatal failure here keeps the test's body from running on a document that was never set
        // up.
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(kExpTime);
        for (const Interval& i : kIntervals) AddInterval(i.channel, i.start, i.stop, i.drug);
    }

    std::string Write(const std::string& name, PictureFormat format) {
        return WriteExperimentPicture(doc, info, (dir / name).string(), format);
    }
    void AddInterval(int channel, int start, int stop, const char* drug) {
        // CChannel::Place puts an interval on the bar by its fractions, not by its times, so both
        // must be set to agree: a start of 25,000 ms in 60,000 is a fraction of about 0.417.
        auto unit = MakeUnit(channel, start, stop, drug);
        unit->m_fStart = float(start) / kExpTime;
        unit->m_fStop = float(stop) / kExpTime;
        doc.AddInterval(*unit);
    }
    // The colour of a PNG page at a time in the middle of a channel's bar, as
    // the page lays the bars out and its axis places the time.
    COLORREF ColourAt(const QImage& image, int channel, int ms) {
        // A layout of its own, made from the same channel row as the page's, so the expected place
        // is worked out without reading anything back from the picture.
        CExperimentLayout laidOut;
        laidOut.Layout(doc, CPageLayout::ChannelRow());
        const CPageLayout page(QRectF(QPointF(0, 0), kPngPageSize));
        const CRect& bar = laidOut.GetChannel(channel)->m_rcBar;
        const CTimeAxis axis(bar, kExpTime);
        // Half a unit to the right of the column's left edge, and half way down the bar, to stay
        // clear of the edges where neighbouring colours meet.
        const QPointF at = page.ToDevice(QPointF(axis.X(ms) + 0.5, (bar.top + bar.bottom) / 2.0));
        return Pixel(image, int(at.x()), int(at.y()));
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    // Declared after ui and files because members are initialised in order of declaration and the
    // constructor is given both.
    CExperimentDocument doc{ui, files};
    ExperimentPageInfo info{"cells", "/home/lab/cells.kdx", "2026-12-15 13:04"};
    TempDir dir;
};

TEST_F(ExperimentPageTest, PngHasTheIntervalColourWhereTheAxisPutsEachIntervalAndNotBesideIt) {
    ASSERT_EQ(Write("page.png", PictureFormat::Png), "");
    const QImage image((dir / "page.png").c_str());
    // ColourAt maps through kPngPageSize, so on an image of another size the samples below would
    // hit the wrong places.
    ASSERT_EQ(image.size(), kPngPageSize);
    const auto colourAt = [&](int channel, int ms) { return ColourAt(image, channel, ms); };
    for (const Interval& i : kIntervals) {
        SCOPED_TRACE(i.drug);
        EXPECT_EQ(colourAt(i.channel, (i.start + i.stop) / 2), kGreen);
        // An interval that starts at 0 has no time before it to sample. The one that starts at
        // 25,000 ms is sampled at 24,000 ms.
        if (i.start > 0) {
            EXPECT_NE(colourAt(i.channel, i.start - 1'000), kGreen);
        }
        // Likewise nothing follows the interval that ends at 60,000 ms, the end of the experiment.
        if (i.stop < kExpTime) {
            EXPECT_NE(colourAt(i.channel, i.stop + 1'000), kGreen);
        }
    }
    // Nothing on a channel without intervals.
    EXPECT_NE(colourAt(2, 12'500), kGreen);
}

TEST_F(ExperimentPageTest, SvgParsesWithTitleViewBoxAndEveryDrugAsText) {
    ASSERT_EQ(Write("page.svg", PictureFormat::Svg), "");
    const SvgContent svg = ReadSvg(dir / "page.svg");
    ASSERT_TRUE(svg.parsed);
    EXPECT_EQ(svg.title, "cells");
    // The box has the proportions of A4 landscape: 4 × 297 by 4 × 210.
    EXPECT_EQ(svg.viewBox, "0 0 1188 840");
    const QString texts = svg.texts.join("\n");
    // The XML reader has already undone the escapes, so the names are compared as typed. U+0001 is
    // not allowed in XML 1.0 even when escaped, hence the replacement character U+FFFD in its
    // place.
    for (const char* drug :
         {"Ringer (control)", "ACh <10 uM> & more", "High K+ wash", "Tab\uFFFDname"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(drug))) << drug;
    }
    // 25,000 ms, the start of the second Ringer interval, written with hundredths of a second.
    EXPECT_TRUE(texts.contains("00:00:25.00"));
}

// The page calls its rows "Channel"; the time line's rows keep their own caption.
TEST_F(ExperimentPageTest, ThePageCaptionsEachRowChannel) {
    ASSERT_EQ(Write("page.svg", PictureFormat::Svg), "");
    const QStringList texts = ReadSvg(dir / "page.svg").texts;
    // Contains on a list wants an entry equal to the whole caption, so a caption with anything
    // added to it does not pass.
    for (int channel = 1; channel <= CExperimentDocument::kChannels; ++channel)
        EXPECT_TRUE(texts.contains(QStringLiteral("Channel %1").arg(channel))) << channel;
    // This spelling is the one the channel tests pass to CChannel::Draw. The list is joined so
    // that it is found inside a longer text as well.
    EXPECT_FALSE(texts.join("\n").contains("Channal"));
}

// A path too long for its line loses its middle, never its start or its file name.
TEST_F(ExperimentPageTest, ALongFilePathIsShortenedInItsMiddle) {
    std::string folders;
    // Thirty folders add 410 characters: 10 names of 13 and 20 of 14, each with its slash.
    for (int i = 0; i < 30; ++i) folders += "/experiments" + std::to_string(i);
    info.file = "/home/lab" + folders + "/very/long/name.kdx";
    ASSERT_EQ(Write("page.svg", PictureFormat::Svg), "");
    const QStringList texts = ReadSvg(dir / "page.svg").texts;
    const auto file = std::find_if(texts.begin(), texts.end(),
                                   [](const QString& text) { return text.startsWith("File: "); });
    // Must be fatal, as the lines below dereference the iterator.
    ASSERT_NE(file, texts.end());
    EXPECT_TRUE(file->startsWith("File: /home/lab/experiments0/")) << file->toStdString();
    // U+2026 is the ellipsis that stands for the part left out.
    EXPECT_TRUE(file->contains(QChar(0x2026))) << file->toStdString();
    EXPECT_TRUE(file->endsWith("/name.kdx")) << file->toStdString();
    // The line is shorter than the path alone, even though it also carries the "File: " prefix.
    EXPECT_LT(file->size(), QString::fromStdString(info.file).size());
}

// An interval shorter than a column of its bar still shows, and the footer
// says which it is.
TEST_F(ExperimentPageTest, AnIntervalNarrowerThanAColumnIsDrawnAndNamed) {
    // 10 ms is 1/6000 of the minute. Channel 2 has no other interval, so any green on its bar
    // comes from this one.
    AddInterval(2, 30'000, 30'010, "Pulse");
    ASSERT_EQ(Write("page.png", PictureFormat::Png), "");
    const QImage image((dir / "page.png").c_str());
    EXPECT_EQ(ColourAt(image, 2, 30'000), kGreen);
    EXPECT_NE(ColourAt(image, 2, 30'300), kGreen) << "one column wide, not more";

    // The same document again as SVG, because the footer's words cannot be searched for in pixels.
    ASSERT_EQ(Write("page.svg", PictureFormat::Svg), "");
    const QString texts = ReadSvg(dir / "page.svg").texts.join("\n");
    // Channel index 2 is named as 3, and the stop at 30,010 ms reads 30.01 s.
    EXPECT_TRUE(texts.contains("channel 3, 00:00:30.00 to 00:00:30.01")) << texts.toStdString();
    // The lower-case word and the comma match only the footer's wording, not the row captions,
    // which read "Channel 1".
    EXPECT_FALSE(texts.contains("channel 1,")) << "intervals that show are not named";
}

TEST_F(ExperimentPageTest, PdfIsOneA4LandscapePageThatRendersWithItsText) {
    ASSERT_EQ(Write("page.pdf", PictureFormat::Pdf), "");
    const std::string pdf = (dir / "page.pdf").string();
    const std::string facts = Output("pdfinfo '" + pdf + "'");
    // The run of spaces is pdfinfo's own column padding. The line break after the 1 keeps 10 or
    // more pages from matching.
    EXPECT_NE(facts.find("Pages:           1\n"), std::string::npos) << facts;
    // A4 landscape in points of 1/72 inch: 297 mm is about 842 and 210 mm about 595.
    EXPECT_NE(facts.find("842 x 595 pts (A4)"), std::string::npos) << facts;

    // At 50 dots per inch the page comes out near 585 by 413 pixels. With -singlefile the output
    // is named shown.png, without a page number.
    ASSERT_EQ(std::system(("pdftoppm -png -r 50 -singlefile '" + pdf + "' '" +
                           (dir / "shown").string() + "'")
                              .c_str()),
              0);
    const QImage shown((dir / "shown.png").c_str());
    ASSERT_FALSE(shown.isNull());
    const CRect all{0, 0, shown.width(), shown.height()};
    // More than 2 % of the page must be something other than white, which a blank page would fail.
    EXPECT_LT(Count(shown, all, RGB(255, 255, 255)), all.Width() * all.Height() * 98 / 100);
    EXPECT_GT(Count(shown, all, kGreen), 100);

    // The "-" makes pdftotext print to standard output, where Output reads it.
    const std::string text = Output("pdftotext '" + pdf + "' -");
    for (const char* words : {"Ringer (control)", "High K+ wash", "00:00:35.00", "cells.kdx"}) {
        EXPECT_NE(text.find(words), std::string::npos) << words;
    }
}

TEST_F(ExperimentPageTest, TheDocumentHandedInKeepsItsGeometryAndBytes) {
    {
        TransitSettings changed = doc.Transit();
        changed.rig.delayMs = {15'000, 13'500, 12'000, 10'500, 9'000, 7'500, 6'000, 4'500};
        doc.SetTransit(changed);
    }
    doc.SelectChannel(4);
    // Laid out as the time line lays it out.
    CExperimentLayout timeline;
    timeline.Layout(doc, {50, 60, 950, 160});
    // Taken after the settings and the selection are changed and before anything is painted, so a
    // difference later can only come from the painting or writing.
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    // Reads the layout and the document anew at each call, through references, so the second call
    // shows whatever the painting did to them.
    const auto geometry = [this, &timeline] {
        std::vector<CRect> rects;
        for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
            const CChannel& row = *timeline.GetChannel(c);
            rects.insert(rects.end(), {row.m_rcBox, row.m_rcCaption, row.m_rcLabel, row.m_rcDrug,
                                       row.m_rcBar, row.m_rcFrame});
        }
        for (const auto& unit : doc.Intervals())
            rects.insert(rects.end(), {timeline.PlaceOf(*unit).rect, timeline.PlaceOf(*unit).bar});
        return rects;
    };
    const std::vector<CRect> before = geometry();

    QImage image(kPngPageSize, QImage::Format_RGB32);
    {
        // The painter must be gone before the image it draws on is; the block ends it.
        QPainter painter(&image);
        PaintExperimentPage(painter, QRectF(QPointF(0, 0), kPngPageSize), doc, info);
    }
    for (const auto& [name, format] :
         {std::tuple{"a.png", PictureFormat::Png}, std::tuple{"a.svg", PictureFormat::Svg},
          std::tuple{"a.pdf", PictureFormat::Pdf}}) {
        // Not fatal, so a failure in one format still lets the others run against the same
        // document.
        EXPECT_EQ(Write(name, format), "");
    }

    EXPECT_EQ(geometry(), before);
    EXPECT_EQ(EncodeExperiment(doc), bytes);
    EXPECT_EQ(doc.CurrentChannel(), 4);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ExperimentPageTest, AFailedWriteSaysWhyNamesTheFileAndLeavesTheOldFileAlone) {
    const fs::path path = dir / "page.png";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the limit is set.
    std::ofstream(path) << "the picture made before";

    // A file size limit makes the write fail part-way, as a full disk does.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards without privileges.
    small.rlim_cur = 100;
    // SIGXFSZ ends the process by default. When it is ignored, the write fails with EFBIG instead,
    // whose text is "File too large".
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so the result is only stored here and checked once
    // limit and handler are back.
    const std::string error = Write("page.png", PictureFormat::Png);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, "Cannot write \"" + path.string() + "\": File too large.");
    EXPECT_EQ(ReadFileText(path), "the picture made before");
    // The old file is the only entry, so no partly written file stays beside it.
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"page.png"});
}

TEST_F(ExperimentPageTest, PathsThatCannotBeWrittenSayWhy) {
    fs::create_directory(dir / "folder.svg");
    const std::tuple<std::string, std::string> cases[] = {
        {(dir / "missing" / "page.pdf").string(), "No such file or directory."},
        {(dir / "folder.svg").string(), "It is a folder."},
    };
    for (const auto& [path, why] : cases) {
        // PictureFormatFor may be dereferenced because both paths end in a known extension.
        EXPECT_EQ(WriteExperimentPicture(doc, info, path, *PictureFormatFor(path)),
                  "Cannot write \"" + path + "\": " + why);
    }
    // The failed write has not created the missing folder either.
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"folder.svg"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.svg"));
}

TEST(PictureFormatTest, TheExtensionOfTheFileNameNamesTheFormat) {
    // Case does not matter, and only a dot in the last part of the path counts: the folder a.png
    // gives page no format, and "pdf" without a dot has none.
    const std::tuple<std::string, std::optional<PictureFormat>> cases[] = {
        {"page.png", PictureFormat::Png},
        {"/tmp/Page.SVG", PictureFormat::Svg},
        {"a.b/page.Pdf", PictureFormat::Pdf},
        {"page.jpg", std::nullopt},
        {"pdf", std::nullopt},
        {"/tmp/a.png/page", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(PictureFormatFor(path), format) << path;
}

TEST(OffscreenApplicationTest, AnApplicationAlreadyThereIsLeftAlone) {
    QCoreApplication* const existing = QCoreApplication::instance();
    // The test needs an application made before it runs; without one the guard below would make
    // its own.
    ASSERT_NE(existing, nullptr);
    {
        const COffscreenApplication application;
        EXPECT_FALSE(application.Made());
    }
    // The guard's destructor has run by now and must not have taken down an application it did not
    // make.
    EXPECT_EQ(QCoreApplication::instance(), existing);
}

}  // namespace

/*
 * Checks that writing a picture fails with a message while no QGuiApplication exists, and succeeds
 * inside the lifetime of a COffscreenApplication. The same document and path serve both attempts,
 * so the application is the only difference.
 */
#include "export/offscreenapplication.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>

#include "export/experimentpage.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace {

// This program makes no application of its own, as the command-line tool.
TEST(OffscreenApplicationTest, APictureIsWrittenOnlyWithTheApplicationItMakes) {
    // The first half means nothing if an application already exists, so this stops the test.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc(ui, files);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetExperimentTime(10'000);
    auto unit = MakeUnit(2, 2'000, 6'000, "KCl");
    // 2,000 and 6,000 ms of the 10,000 ms experiment.
    unit->m_fStart = 0.2f;
    unit->m_fStop = 0.6f;
    doc.AddInterval(*unit);
    const ExperimentPageInfo info{"cells", "", "today"};
    TempDir dir;
    const std::string path = (dir / "page.png").string();

    EXPECT_EQ(
        WriteExperimentPicture(doc, info, path, PictureFormat::Png),
        "Cannot write \"" + path + "\": the program has no QGuiApplication to draw text with.");
    // The refusal leaves no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    {
        const COffscreenApplication application;
        ASSERT_TRUE(application.Made());
        EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
        EXPECT_EQ(WriteExperimentPicture(doc, info, path, PictureFormat::Png), "");
        const QImage image(QString::fromStdString(path));
        EXPECT_EQ(image.size(), kPngPageSize);
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    }
    // The application ends with the object that made it.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace

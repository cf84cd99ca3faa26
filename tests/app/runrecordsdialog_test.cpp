/*
 * Drives the dialog that lists recorded runs through its own widgets and checks what comes of it.
 * Before each test the fixture fills a temporary folder with records; MakeDialog then builds the
 * dialog with callbacks in place of the desktop and the save dialog, which note what they are
 * handed and answer from fields the test sets. A test clicks the controls, then compares the
 * notes, the files on disk and the message boxes. A CWhenModal handler has to exist before the
 * click that raises its box.
 */
#include "app/runrecordsdialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tempdir.h"
#include "whenmodal.h"

namespace {

namespace fs = std::filesystem;

const char* const kNoRecordsText = "No run has been recorded yet.";

// A folder of records whose modification times disagree with their names'
// order, beside a text file and a folder that are no records.
class RunRecordsDialogTest : public ::testing::Test {
protected:
    // The ages run against the dates in the names: a is dated January but is one hour old, b is
    // dated March and is three. Newest first by modification time gives a, c, b; by the dates in
    // the names it would give b, c, a.
    void SetUp() override {
        Write("2026-01-01_10-00-00_a.csv", "record,a\n", std::chrono::hours(1));
        Write("2026-03-01_10-00-00_b.csv", "record,b\n", std::chrono::hours(3));
        Write("2026-02-01_10-00-00_c.csv", BigRecord(), std::chrono::hours(2));
        Write("notes.txt", "not a record\n", std::chrono::minutes(1));
        // A folder with the records' extension: a listing that went by the name alone would show
        // it.
        fs::create_directory(Folder() / "sub.csv");
    }

    fs::path Folder() const { return temp / "runs"; }
    QString QFolder() const { return QString::fromStdString(Folder().string()); }
    QString Record(const std::string& name) const { return QString::fromStdString((Folder() / name).string()); }

    // The stream is a temporary that closes at the end of its statement. That has to come before
    // the modification time is set, as a later flush would put the present time back.
    void Write(const std::string& name, const std::string& bytes, std::chrono::seconds age) {
        fs::create_directories(Folder());
        std::ofstream(Folder() / name, std::ios::binary) << bytes;
        fs::last_write_time(Folder() / name, fs::file_time_type::clock::now() - age);
    }

    // Bytes of every value, more than one chunk of the copy.
    static std::string BigRecord() {
        // 7 and 256 share no factor, so i * 7 % 256 runs through all 256 values before it repeats:
        // 0, 7, 14 and so on, with 37 giving 259 - 256 = 3. Zero bytes and line ends are among
        // them, so a copy that treats the record as text could show.
        std::string bytes;
        for (int i = 0; i < 200'000; ++i) bytes += char(i * 7 % 256);
        return bytes;
    }

    // The dialog with its opener and export path recorded here.
    std::unique_ptr<CRunRecordsDialog> MakeDialog(const QString& folder) {
        // Both callbacks hold this fixture and read its fields when they are called, not when the
        // dialog is made. A test may change openerWorks or exportTarget afterwards, but the dialog
        // must not outlive the fixture.
        auto dialog = std::make_unique<CRunRecordsDialog>(
            folder, nullptr,
            [this](const QString& path) {
                opened << path;
                return openerWorks;
            },
            [this](QWidget*, const QString& name) {
                proposedNames << name;
                return exportTarget;
            });
        dialog->show();
        return dialog;
    }

    static QTreeWidget& List(const QDialog& dialog) { return *dialog.findChild<QTreeWidget*>(); }
    static QStringList Names(const QDialog& dialog) {
        QStringList names;
        for (int i = 0; i < List(dialog).topLevelItemCount(); ++i) {
            names << List(dialog).topLevelItem(i)->text(CRunRecordsDialog::NameColumn);
        }
        return names;
    }
    // The text has to match in full, which keeps "Export..." apart from "Export as Events
    // Table...". A miss is recorded with ADD_FAILURE, since GoogleTest's fatal assertions need a
    // function that returns void.
    static QPushButton* Button(const QDialog& dialog, const QString& text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == text) return button;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // isVisibleTo asks whether the label would be seen if the dialog were, so the answer does not
    // hang on the dialog being on screen. A dialog without such a label gives false.
    static bool NoRecordsLineShown(const QDialog& dialog) {
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text() == kNoRecordsText) return label->isVisibleTo(&dialog);
        }
        return false;
    }

    TempDir temp;
    QStringList opened;
    bool openerWorks = true;
    QStringList proposedNames;
    std::optional<QString> exportTarget;
};

TEST_F(RunRecordsDialogTest, ListsOnlyTheRecordsNewestFirstWithTheNewestSelected) {
    auto dialog = MakeDialog(QFolder());
    EXPECT_EQ(dialog->windowTitle(), "Run Records");
    EXPECT_EQ(Names(*dialog), (QStringList{"2026-01-01_10-00-00_a.csv", "2026-02-01_10-00-00_c.csv",
                                           "2026-03-01_10-00-00_b.csv"}));
    const QTreeWidgetItem* big = List(*dialog).topLevelItem(1);
    // Read back from the file, as the time was reckoned from the clock in SetUp and is not known
    // here.
    const QDateTime modified = QFileInfo(Record("2026-02-01_10-00-00_c.csv")).lastModified();
    EXPECT_EQ(big->text(CRunRecordsDialog::ModifiedColumn), modified.toString("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(big->text(CRunRecordsDialog::SizeColumn), QLocale().formattedDataSize(200'000));
    EXPECT_FALSE(NoRecordsLineShown(*dialog));
    EXPECT_TRUE(dialog->findChild<QLabel*>()->text().contains(QFolder()));

    EXPECT_EQ(dialog->SelectedPath(), Record("2026-01-01_10-00-00_a.csv"));
    EXPECT_TRUE(Button(*dialog, "Open")->isEnabled());
    EXPECT_TRUE(Button(*dialog, "Export...")->isEnabled());
    // The records are still listed, so the buttons must go by the selection and not by the list
    // being filled.
    List(*dialog).clearSelection();
    EXPECT_FALSE(Button(*dialog, "Open")->isEnabled());
    EXPECT_FALSE(Button(*dialog, "Export...")->isEnabled());
}

TEST_F(RunRecordsDialogTest, NoRecordsShowTheLineInsteadOfAnError) {
    TempDir empty;
    fs::create_directory(empty / "only-text");
    std::ofstream(empty / "only-text" / "notes.txt") << "text\n";
    // Three ways to have no records: no folder, an empty one, and one with only another kind of
    // file. The flag says whether the folder exists, and so whether "Show Folder" is enabled.
    const std::vector<std::pair<fs::path, bool>> folders = {
        {empty / "never-made", false}, {empty.Path(), true}, {empty / "only-text", true}};
    for (const auto& [folder, exists] : folders) {
        SCOPED_TRACE(folder.string());
        auto dialog = MakeDialog(QString::fromStdString(folder.string()));
        EXPECT_TRUE(Names(*dialog).isEmpty());
        EXPECT_TRUE(NoRecordsLineShown(*dialog));
        EXPECT_FALSE(Button(*dialog, "Open")->isEnabled());
        EXPECT_FALSE(Button(*dialog, "Export...")->isEnabled());
        EXPECT_EQ(Button(*dialog, "Show Folder")->isEnabled(), exists);
    }
}

TEST_F(RunRecordsDialogTest, OpenAndDoubleClickHandTheRecordToTheDesktop) {
    auto dialog = MakeDialog(QFolder());
    QTreeWidget& list = List(*dialog);
    // Item rectangles are in the coordinates of the viewport, so the click goes there and not to
    // the list itself. Row 2 is b, which moves the selection away from the row chosen at the
    // start.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.topLevelItem(2)).center());
    QTest::mouseClick(Button(*dialog, "Open"), Qt::LeftButton);
    // A double click as the window system delivers it: a click, then the double click.
    const QPoint second = list.visualItemRect(list.topLevelItem(1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, second);
    QTest::mouseClick(Button(*dialog, "Show Folder"), Qt::LeftButton);
    // Three paths exactly: a single click that opened its row, or a double click that opened it
    // twice, would add another.
    EXPECT_EQ(opened,
              (QStringList{Record("2026-03-01_10-00-00_b.csv"), Record("2026-02-01_10-00-00_c.csv"), QFolder()}))
        << opened.join('\n').toStdString();
}

TEST_F(RunRecordsDialogTest, ARecordNothingCanOpenIsReportedByName) {
    openerWorks = false;
    auto dialog = MakeDialog(QFolder());
    QString warning;
    // The box runs its own event loop inside the click below, so it has to be answered from
    // within. Its text is copied out first, while the box is still there.
    CWhenModal<QMessageBox> close([&warning](QMessageBox* box) {
        warning = box->text();
        box->close();
    });
    QTest::mouseClick(Button(*dialog, "Open"), Qt::LeftButton);
    EXPECT_TRUE(close.Acted());
    EXPECT_EQ(warning, "No program could open " + Record("2026-01-01_10-00-00_a.csv") + ".");
}

// Nothing opens the record, but its folder can be shown: the warning offers it.
TEST_F(RunRecordsDialogTest, ARecordNothingCanOpenOffersItsFolder) {
    for (const bool folderOpens : {true, false}) {
        SCOPED_TRACE(folderOpens);
        opened.clear();
        // Made here rather than with MakeDialog, because the answer depends on the path: the
        // record is refused in both rounds, the folder accepted only in the first.
        auto dialog = std::make_unique<CRunRecordsDialog>(QFolder(), nullptr, [&](const QString& path) {
            opened << path;
            return folderOpens && QFileInfo(path).isDir();
        });
        dialog->show();
        QStringList buttons;
        QString warning;
        // Watched for only once the first box is answered.
        std::optional<CWhenModal<QMessageBox>> folderWarning;
        CWhenModal<QMessageBox> showFolder([&](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            // Set up before "Show Folder" is clicked, because that click may bring the second
            // warning at once.
            folderWarning.emplace([&warning](QMessageBox* second) {
                warning = second->text();
                second->close();
            });
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == "Show Folder") button->click();
            }
        });
        QTest::mouseClick(Button(*dialog, "Open"), Qt::LeftButton);
        ASSERT_TRUE(showFolder.Acted());
        EXPECT_TRUE(buttons.contains("Show Folder")) << buttons.join(", ").toStdString();
        // The record is tried first and the folder only after the button, once each, whether or
        // not the folder then opens.
        EXPECT_EQ(opened, (QStringList{Record("2026-01-01_10-00-00_a.csv"), QFolder()}));
        ASSERT_TRUE(folderWarning);
        EXPECT_EQ(folderWarning->Acted(), !folderOpens);
        if (!folderOpens) {
            EXPECT_EQ(warning, "No program could show the folder " + QFolder() + ".");
        }
    }
}

// The save dialog of the export: a name typed without an extension is written as ".csv".
TEST_F(RunRecordsDialogTest, ExportAddsCsvToANameWithoutExtension) {
    fs::create_directory(temp / "out");
    // No export callback is passed, so the click brings up a real QFileDialog, which the handler
    // below fills in.
    CRunRecordsDialog dialog(QFolder(), nullptr, [](const QString&) { return true; });
    dialog.show();
    for (const char* typed : {"copy", "notes.txt"}) {
        const QString name = QString::fromStdString((temp / "out" / typed).string());
        CWhenModal<QFileDialog> answer([&](QFileDialog* save) {
            // "fileNameEdit" is the object name of the line edit in Qt's own widget dialog; a
            // native file dialog has no such child, so the test needs the Qt one.
            save->findChild<QLineEdit*>("fileNameEdit")->setText(name);
            // accept is protected in QFileDialog but public in QDialog; being virtual, the call
            // through the base still runs the derived one.
            static_cast<QDialog*>(save)->accept();  // QFileDialog::accept, as its Save button
        });
        QTest::mouseClick(Button(dialog, "Export..."), Qt::LeftButton);
        ASSERT_TRUE(answer.Acted());
    }
    EXPECT_EQ(ReadFileText(temp / "out" / "copy.csv"), ReadFileText(Folder() / "2026-01-01_10-00-00_a.csv"));
    EXPECT_TRUE(fs::exists(temp / "out" / "notes.txt")) << "an extension given stays";
    EXPECT_FALSE(fs::exists(temp / "out" / "copy"));
}

TEST_F(RunRecordsDialogTest, ExportCopiesTheBytesOrWarnsWithTheTargetAndTheReason) {
    fs::create_directory(temp / "out");
    // Longer than the record: a copy over it that keeps its tail shows.
    std::ofstream(temp / "out" / "old.csv") << std::string(300'000, 'o');
    struct Case {
        std::optional<fs::path> target;  // none: the save dialog was cancelled
        bool warns;
    };
    const Case cases[] = {
        {temp / "out" / "copy.csv", false},
        {temp / "out" / "old.csv", false},  // replaced: its save dialog asked first
        {temp / "missing" / "copy.csv", true},
        {temp / "out", true},  // a folder
        {std::nullopt, false},
    };
    const std::string source = ReadFileText(Folder() / "2026-02-01_10-00-00_c.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target ? c.target->string() : "cancelled");
        exportTarget = c.target ? std::optional<QString>(QString::fromStdString(c.target->string())) : std::nullopt;
        // The callback appends, so the name of the case before has to go.
        proposedNames.clear();
        auto dialog = MakeDialog(QFolder());
        // Selects c, so the bytes of BigRecord are copied and the proposed name shows that the
        // selection was followed, not the row chosen at the start.
        List(*dialog).setCurrentItem(List(*dialog).topLevelItem(1));
        QString warning;
        CWhenModal<QMessageBox> close([&warning](QMessageBox* box) {
            warning = box->text();
            box->close();
        });
        QTest::mouseClick(Button(*dialog, "Export..."), Qt::LeftButton);
        EXPECT_EQ(proposedNames, QStringList{"2026-02-01_10-00-00_c.csv"})
            << proposedNames.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(close.Acted(), c.warns) << warning.toStdString();
        if (c.warns) {
            const QString start = "Could not export the run record to " + *exportTarget + ":\n";
            EXPECT_TRUE(warning.startsWith(start)) << warning.toStdString();
            EXPECT_GT(warning.size(), start.size()) << "the reason follows";
        } else if (c.target) {
            // For old.csv this also checks the length: 300,000 bytes were there, 200,000 replace
            // them, and 100,000 left over would make the texts differ.
            EXPECT_EQ(ReadFileText(*c.target), source);
        }
    }
    EXPECT_EQ(ReadFileText(Folder() / "2026-02-01_10-00-00_c.csv"), source);
    EXPECT_EQ(ReadFileText(temp / "out" / "old.csv"), source);
}

}  // namespace

// The selected record as an events table: both files written and the status
// says where; a record that is none, or a target that cannot be written, is
// warned of with the reason.
TEST_F(RunRecordsDialogTest, ExportAsEventsTableWritesTheTableAndItsSidecar) {
    // The first state line has no channel on; the second, at 1200 us, has 0x04, bit 2, which is
    // ch3; the end line is at 1000040 us. One second old, the record becomes the first row.
    Write("2026-04-01_10-00-00_d.csv",
          "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n"
          "run_id,,,,,,,,,,,,20260401T080000Z-3fa9c2d1\n"
          "experiment,,,,,,,,,,,,\n"
          "checksum,,,,,,,,,,,,\n"
          "unsaved_changes,,,,,,,,,,,,yes\n"
          "wall_start,,,,,,,,,,,,2026-04-01T10:00:00.000000+02:00\n"
          "monotonic_start,,,,,,,,,,,,100.000000000\n"
          "state,0,40,0x00,0,0,0,0,0,0,0,0,run start\n"
          "state,0,1200,0x04,0,0,1,0,0,0,0,0,event\n"
          "end,50,1000040,,,,,,,,,,reached its end\n",
          std::chrono::seconds(1));
    fs::create_directory(temp / "out");
    struct Case {
        const char* record;
        fs::path target;
        const char* warns;  // "": written
    };
    const Case cases[] = {
        {"2026-04-01_10-00-00_d.csv", temp / "out" / "d.tsv", ""},
        {"2026-01-01_10-00-00_a.csv", temp / "out" / "a.tsv", "2026-01-01_10-00-00_a.csv: line 1: not a run record"},
        {"2026-04-01_10-00-00_d.csv", temp / "missing" / "d.tsv", "missing/d.tsv: No such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        QStringList proposed;
        // The fourth argument, the path for a plain export, is left empty; the fifth is the one
        // asked for the table.
        CRunRecordsDialog dialog(
            QFolder(), nullptr, [](const QString&) { return true; }, {},
            [&](QWidget*, const QString& name) {
                proposed << name;
                return std::optional<QString>(QString::fromStdString(c.target.string()));
            });
        dialog.show();
        // Looked up by name, since the added record shifts the rows of the others by one.
        for (int i = 0; i < List(dialog).topLevelItemCount(); ++i) {
            if (List(dialog).topLevelItem(i)->text(CRunRecordsDialog::NameColumn) == c.record) {
                List(dialog).setCurrentItem(List(dialog).topLevelItem(i));
            }
        }
        QString warning;
        CWhenModal<QMessageBox> close([&warning](QMessageBox* box) {
            warning = box->text();
            box->close();
        });
        QTest::mouseClick(Button(dialog, "Export as Events Table..."), Qt::LeftButton);
        EXPECT_EQ(proposed, QStringList{QString(c.record).replace(".csv", ".tsv")});
        // Takes the last label found as the status line, so a label added after it in the dialog
        // would be read instead.
        const QString status = dialog.findChildren<QLabel*>().back()->text();
        // An empty string starts with its terminating zero, so this is false for the case that is
        // written.
        if (*c.warns) {
            EXPECT_TRUE(close.Acted());
            EXPECT_TRUE(warning.startsWith("Could not export the run record as an events table to " +
                                           QString::fromStdString(c.target.string())))
                << warning.toStdString();
            EXPECT_TRUE(warning.contains(c.warns)) << warning.toStdString();
            EXPECT_FALSE(fs::exists(c.target));
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
            continue;
        }
        EXPECT_FALSE(close.Acted()) << warning.toStdString();
        // Times turn from microseconds to seconds: the onset is 1200 us, 0.001200 s, and the
        // duration runs to the end line, 1000040 - 1200 = 998840 us, 0.998840 s. The start offset
        // of 40 us is not taken off. The file ends after this one row, so the run start gives no
        // event.
        EXPECT_EQ(ReadFileText(c.target),
                  "onset\tduration\ttrial_type\tchannel\ttransit_delay\n0.001200\t0.998840\tn/a\t3\t0.000000\n");
        // The sidecar stands beside the table under the same stem: d.tsv gives d.json.
        const std::string sidecar = ReadFileText(fs::path(c.target).replace_extension(".json"));
        EXPECT_NE(sidecar.find("\"transit_delay\""), std::string::npos) << sidecar;
        EXPECT_TRUE(status.contains(QString::fromStdString(c.target.string()))) << status.toStdString();
    }
}

/*
 * Checks the application around its main window: starting with and without the controller, making,
 * opening, saving and dropping experiments, the recent files, and showing and hiding the two child
 * windows. Start builds the application and has to come before Frame() is used; the tests then
 * trigger menu actions and look at the document, the windows and the files. Answers to questions
 * and file dialogs are put into ui beforehand, and what was asked is read from it afterwards.
 * Resetting app and calling Start again stands for a restart, with files and settings kept
 * between.
 */
#include "app/tavirapp.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>
#include <QUrl>

#include "app/childframe.h"
#include "app/commandids.h"
#include "app/connectionindicator.h"
#include "apptestfixture.h"
#include "model/tavirdoc.h"

namespace {

// Compared as a prefix only, so more text may follow the two spaces at its end.
const char* const kRetryText = "Can't connect to Vantor-4!\nPlease check and retry  ";

std::vector<QString> MenuTitles(QMenuBar* bar) {
    std::vector<QString> titles;
    for (QAction* action : bar->actions()) titles.push_back(action->text());
    return titles;
}

}  // namespace

TEST_F(AppTest, StartsConnectedWithNoExperiment) {
    Start();
    EXPECT_TRUE(Frame().isMaximized());
    EXPECT_EQ(Frame().windowTitle(), "Vantor-4");
    EXPECT_EQ(app->GetActiveDoc(), nullptr);
    EXPECT_TRUE(Frame().MdiArea().subWindowList().isEmpty());
    EXPECT_EQ(MenuTitles(Frame().menuBar()), (std::vector<QString>{"&Experiment", "&Help"}));
    EXPECT_TRUE(Frame().Indicator().Connected());
    EXPECT_EQ(Frame().Indicator().toolTip(), "Vantor-4 Connected");
    EXPECT_FALSE(Frame().Action(Command::kConnectDevice)->isEnabled());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AppTest, WithoutControllerTheRetryQuestionComesAndCancelKeepsTheProgramRunning) {
    // Taken in order: Retry makes one more attempt, which fails and asks again, and Cancel ends
    // it. Hence two messages.
    ui.messageAnswers = {MessageAnswer::Retry, MessageAnswer::Cancel};
    Start(std::nullopt, false);
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.text.rfind(kRetryText, 0), 0u) << m.text;
        EXPECT_EQ(m.buttons, MessageButtons::RetryCancel);
        EXPECT_EQ(m.icon, MessageIcon::Question);
    }
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_FALSE(Frame().Indicator().Connected());
    EXPECT_EQ(Frame().Indicator().toolTip(), "Vantor-4 Disconnected");
    EXPECT_TRUE(Frame().Action(Command::kConnectDevice)->isEnabled());
}

TEST_F(AppTest, NewExperimentIsVantor1EveryTime) {
    Start();
    for (int i = 0; i < 2; ++i) {
        Frame().Action(Command::kFileNew)->trigger();
        ASSERT_NE(app->GetActiveDoc(), nullptr);
        EXPECT_EQ(app->DocumentTitle(), "Vantor1");
        EXPECT_EQ(Frame().windowTitle(), "Vantor-4 - Vantor1");
        // The second round replaces the experiment of the first; windows left over from it would
        // make four.
        EXPECT_EQ(Frame().MdiArea().subWindowList().size(), 2) << "one experiment, two windows";
    }
    EXPECT_EQ(MenuTitles(Frame().menuBar()),
              (std::vector<QString>{"&Experiment", "&Operation", "&Windows", "&Help"}));
    ASSERT_NE(app->Frame(CTAVIRApp::ViewWindow), nullptr);
    ASSERT_NE(app->Frame(CTAVIRApp::SetupWindow), nullptr);
    EXPECT_EQ(app->Frame(CTAVIRApp::ViewWindow)->windowTitle(), "View Window");
    EXPECT_EQ(app->Frame(CTAVIRApp::SetupWindow)->windowTitle(), "Setup Window");
}

TEST_F(AppTest, CancelInTheSaveQuestionKeepsTheChangedExperiment) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CTAVIRDoc* doc = app->GetActiveDoc();
    doc->m_nExpTime = 60'000;
    // The time is written straight into the field, so the test marks the experiment as changed
    // itself; the save question depends on that mark.
    doc->SetModifiedFlag();

    ui.messageAnswers = {MessageAnswer::Cancel};
    // A file to open is ready, so if Cancel were passed over, the experiment would change and the
    // checks below would show it.
    ui.openAnswers = {(temp / "other.kdx").string()};
    Frame().Action(Command::kFileOpen)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Save changes to Vantor1?");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(app->GetActiveDoc(), doc);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->m_nExpTime, 60'000);

    // Closing the main window asks the same, and Cancel keeps it open.
    ui.messageAnswers = {MessageAnswer::Cancel};
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
}

TEST_F(AppTest, SaveQuestionYesSavesBeforeTheNextExperiment) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    app->GetActiveDoc()->m_nExpTime = 30'000;
    app->GetActiveDoc()->SetModifiedFlag();
    const std::string path = (temp / "kept.kdx").string();
    ui.messageAnswers = {MessageAnswer::Yes};
    ui.saveAnswers = {path};
    // The experiment has no file yet, so Yes goes on to the save dialog, which gets the path
    // above. Only then does the new experiment take its place.
    Frame().Action(Command::kFileNew)->trigger();
    EXPECT_TRUE(std::filesystem::exists(path));
    // A new experiment has 0 here, so the 30,000 found after reopening can only come from the
    // file.
    EXPECT_EQ(app->GetActiveDoc()->m_nExpTime, 0);

    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(path)), nullptr);
    EXPECT_EQ(app->GetActiveDoc()->m_nExpTime, 30'000);
    EXPECT_EQ(app->DocumentTitle(), "kept.kdx");
}

TEST_F(AppTest, RecentFilesAreKeptAcrossARestart) {
    Start();
    std::vector<QString> saved;
    // Five files for a list of four: e1, the oldest, has to drop out.
    for (int i = 1; i <= 5; ++i) {
        Frame().Action(Command::kFileNew)->trigger();
        const std::string path = (temp / ("e" + std::to_string(i) + ".kdx")).string();
        ui.saveAnswers = {path};
        Frame().Action(Command::kFileSave)->trigger();
        saved.push_back(QString::fromStdString(path));
    }
    const QStringList newestFirst = {saved[4], saved[3], saved[2], saved[1]};
    EXPECT_EQ(app->RecentFiles().Files(), newestFirst);
    app.reset();

    // Read only after the application is gone, and straight from the file, to see what a restart
    // will find.
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.beginGroup("Recent File List");
    EXPECT_EQ(settings.childKeys(), (QStringList{"File1", "File2", "File3", "File4"}));
    EXPECT_EQ(settings.value("File1").toString(), saved[4]);
    settings.endGroup();

    Start();
    EXPECT_EQ(app->RecentFiles().Files(), newestFirst);
    // The entries stand in the Experiment menu in place of its placeholder.
    QMenu* experiment = Frame().menuBar()->actions().front()->menu();
    QStringList entries;
    for (QAction* action : experiment->actions()) {
        // Recent entries are told from the rest of the menu by the command number in their data,
        // four in a row from kRecentFile1; hidden ones are passed over.
        if (action->isVisible() && action->data().toInt() >= Command::kRecentFile1 &&
            action->data().toInt() < Command::kRecentFile1 + 4) {
            entries << action->text();
        }
    }
    EXPECT_EQ(entries, (QStringList{"&1 " + saved[4], "&2 " + saved[3], "&3 " + saved[2], "&4 " + saved[1]}));

    // A recent entry opens its experiment; one that is gone leaves the list.
    app->OnOpenRecentFile(1);
    // Indexes start at 0, so 1 is e4 in the list e5, e4, e3, e2. Opening it moves it to the front:
    // e4, e5, e3, e2.
    EXPECT_EQ(app->DocumentTitle(), "e4.kdx");
    // e3 is at index 2 now. With its file gone it is dropped, leaving e4, e5, e2; it is not
    // created anew, as a name given in the open dialog is.
    std::filesystem::remove(saved[2].toStdString());
    app->OnOpenRecentFile(2);
    EXPECT_EQ(app->DocumentTitle(), "e4.kdx") << "the experiment open stays open";
    EXPECT_EQ(app->RecentFiles().Files(), (QStringList{saved[3], saved[4], saved[1]}));
}

TEST_F(AppTest, AFileOnTheCommandLineOpensInBothWindows) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    const std::string path = (temp / "given.kdx").string();
    ui.saveAnswers = {path};
    Frame().Action(Command::kFileSave)->trigger();
    // Ends the first application, so the experiment seen below comes from the path given to Start
    // and not from before.
    app.reset();

    Start(QString::fromStdString(path));
    ASSERT_NE(app->GetActiveDoc(), nullptr);
    EXPECT_EQ(app->DocumentTitle(), "given.kdx");
    EXPECT_TRUE(app->Frame(CTAVIRApp::ViewWindow)->isVisible());
    EXPECT_TRUE(app->Frame(CTAVIRApp::SetupWindow)->isVisible());
}

TEST_F(AppTest, OpeningANameThatDoesNotExistCreatesIt) {
    Start();
    const std::string path = (temp / "fresh.kdx").string();
    ui.openAnswers = {path};
    Frame().Action(Command::kFileOpen)->trigger();
    ASSERT_EQ(ui.openDialogs.size(), 1u);
    EXPECT_EQ(ui.openDialogs[0].title, "打开");
    EXPECT_TRUE(ui.openDialogs[0].createPrompt);
    EXPECT_EQ(ui.openDialogs[0].filter.rfind("Vantor Experiment(*.kdx)|*.kdx|", 0), 0u);
    ASSERT_NE(app->GetActiveDoc(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(app->DocumentTitle(), "fresh.kdx");
    EXPECT_EQ(app->RecentFiles().Files().front().toStdString(), path);
}

TEST_F(AppTest, ClosingAWindowOnlyHidesItAndTheTogglesShowRealVisibility) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CChildFrame* setup = app->Frame(CTAVIRApp::SetupWindow);
    QAction* toggle = Frame().Action(Command::kWindowSetup);
    Frame().UpdateCommandUI();
    EXPECT_TRUE(toggle->isChecked());

    setup->close();
    EXPECT_EQ(app->Frame(CTAVIRApp::SetupWindow), setup) << "hidden, not destroyed";
    EXPECT_FALSE(setup->isVisible());
    EXPECT_FALSE(Frame().m_bSetupShown);
    Frame().UpdateCommandUI();
    EXPECT_FALSE(toggle->isChecked());

    toggle->trigger();  // shows it again, at its place
    EXPECT_TRUE(setup->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(setup->isVisible());

    // Hidden by the toggle, then another experiment: its Setup Window comes
    // visible, the first toggle only sets the flag, the second hides it.
    Frame().Action(Command::kFileNew)->trigger();
    // A new experiment has frames of its own, so the pointer is fetched again. The flag is still
    // false from the hiding while this window is visible, which is why it takes two triggers to
    // hide it.
    setup = app->Frame(CTAVIRApp::SetupWindow);
    ASSERT_TRUE(setup->isVisible());
    toggle->trigger();
    EXPECT_TRUE(setup->isVisible());
    toggle->trigger();
    EXPECT_FALSE(setup->isVisible());

    // The View Window the same way.
    CChildFrame* view = app->Frame(CTAVIRApp::ViewWindow);
    Frame().Action(Command::kWindowView)->trigger();
    EXPECT_FALSE(view->isVisible());
    Frame().Action(Command::kWindowView)->trigger();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), Frame().MdiArea().viewport()->rect()) << "fills the area behind";
}

TEST_F(AppTest, TheSetupWindowButtonWorksWithoutAnExperiment) {
    Start();
    QAction* button = Frame().Action(Command::kToggleSetup);
    Frame().UpdateCommandUI();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isCheckable());
    button->trigger();
    // With no window to show, the trigger must not leave the flag set, or it would claim a window
    // that does not exist.
    EXPECT_FALSE(Frame().m_bSetupShown);
    EXPECT_TRUE(Frame().MdiArea().subWindowList().isEmpty());
}

TEST(SetupWindowPlaceTest, ScaledAndSnappedFromTheCentre) {
    struct Case {
        double dpi;
        QRect expected;
    };
    // The centre of this area is (960, 500). At 96 dpi the window stands 20 right of it and 180
    // above, 242 by 394; at 192 dpi each of these doubles. At 144 dpi the factor is 1.4 and not
    // 1.5: 28 right, 252 above, and 338.8 by 551.6 cut to 338 by 551. At 120 dpi it is 1.25, with
    // 302.5 by 492.5 cut to 302 by 492.
    const QRect client(0, 0, 1920, 1000);
    for (const Case& c : {Case{96, QRect(980, 320, 242, 394)}, Case{144, QRect(988, 248, 338, 551)},
                          Case{120, QRect(985, 275, 302, 492)}, Case{192, QRect(1000, 140, 484, 788)}}) {
        EXPECT_EQ(CFmCfg::Geometry(c.dpi, client), c.expected) << c.dpi << " dpi";
    }
}

TEST_F(AppTest, AFileDroppedOnTheWindowOpens) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    const std::string path = (temp / "dropped.kdx").string();
    ui.saveAnswers = {path};
    Frame().Action(Command::kFileSave)->trigger();
    // Puts another experiment in place, so the title below can only change through the drop.
    Frame().Action(Command::kFileNew)->trigger();

    EXPECT_TRUE(Frame().acceptDrops());
    // The web address comes first and is passed over; the local file after it still opens.
    EXPECT_TRUE(Frame().OpenDroppedFiles({QUrl("https://example.org/x.kdx"),
                                          QUrl::fromLocalFile(QString::fromStdString(path))}));
    EXPECT_EQ(app->DocumentTitle(), "dropped.kdx");
}

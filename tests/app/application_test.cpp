/*
 * Runs the whole program on the AppTest fixture and checks what a user would meet: titles, menus,
 * questions, files on disk and the two windows of an experiment. A test calls Start(), queues
 * answers in ui for the dialogs to come, triggers a command and compares the state afterwards. The
 * answers have to be queued first, because the command asks while it runs. Tests of what is kept
 * between runs destroy app and call Start() again on the same temp folder. The placement test at
 * SetupWindowPlaceTest needs no program and checks arithmetic alone.
 */
#include "app/application.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QWindow>
#include <QMenuBar>
#include <QSettings>
#include <QUrl>

#include "app/commandids.h"
#include "app/connectionindicator.h"
#include "app/experimentwindow.h"
#include "apptestfixture.h"
#include "model/experimentdocument.h"

namespace {

// Only the beginning of the question, compared as a prefix; what follows it is left open.
const char* const kRetryText = "Can't connect to Vantor-4!\nPlease check and retry  ";

// The main window's title as the window system shows it.
QString ShownTitle(const QWidget& window) { return window.windowHandle()->title(); }

// The texts keep their "&" mnemonic marks, so the expected lists fix the Alt keys of the menus as
// well.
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
    // Connecting is offered only while there is no connection; the test without a controller
    // checks the opposite.
    EXPECT_FALSE(Frame().Action(Command::kConnectDevice)->isEnabled());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AppTest, WithoutControllerTheRetryQuestionComesAndCancelKeepsTheProgramRunning) {
    // Retry makes a second attempt, which fails and asks again; Cancel then ends the asking. Hence
    // exactly two messages.
    ui.messageAnswers = {MessageAnswer::Retry, MessageAnswer::Cancel};
    Start(std::nullopt, false);
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& m : ui.messages) {
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with kRetryText.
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
    // The second round starts with an untouched experiment open: the title does not count up, and
    // the old windows are replaced, leaving two and not four.
    for (int i = 0; i < 2; ++i) {
        Frame().Action(Command::kFileNew)->trigger();
        ASSERT_NE(app->GetActiveDoc(), nullptr);
        EXPECT_EQ(app->DocumentTitle(), "Vantor1");
        // windowTitle() gives the raw text with Qt's "[*]" placeholder; in the shown title Qt
        // turns it into "*" or nothing, depending on the modified state.
        EXPECT_EQ(Frame().windowTitle(), "Vantor-4 - Vantor1[*]");
        EXPECT_EQ(Frame().MdiArea().subWindowList().size(), 2) << "one experiment, two windows";
    }
    EXPECT_EQ(MenuTitles(Frame().menuBar()),
              (std::vector<QString>{"&Experiment", "E&dit", "&Operation", "&Windows", "&Help"}));
    ASSERT_NE(app->Frame(CApplication::ViewWindow), nullptr);
    ASSERT_NE(app->Frame(CApplication::SetupWindow), nullptr);
    EXPECT_EQ(app->Frame(CApplication::ViewWindow)->windowTitle(), "View Window");
    EXPECT_EQ(app->Frame(CApplication::SetupWindow)->windowTitle(), "Setup Window");
}

TEST_F(AppTest, CancelInTheSaveQuestionKeepsTheChangedExperiment) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentDocument* doc = app->GetActiveDoc();
    // A value to recognise the experiment by after the cancelled command; a new one has a time of
    // 0.
    doc->SetExperimentTime(60'000);
    doc->SetModifiedFlag();

    ui.messageAnswers = {MessageAnswer::Cancel};
    // A file name is ready in case the file dialog is reached, so that only the Cancel can be what
    // keeps the experiment.
    ui.openAnswers = {(temp / "other.kdx").string()};
    Frame().Action(Command::kFileOpen)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Save changes to Vantor1?");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(app->GetActiveDoc(), doc);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->ExperimentTime(), 60'000);

    // Closing the main window asks the same, and Cancel keeps it open.
    ui.messageAnswers = {MessageAnswer::Cancel};
    // close() returns false when the window refuses the close event. The fixture's TearDown()
    // later clears the modified flag, so that ending the program does not ask once more.
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
}

TEST_F(AppTest, SaveQuestionYesSavesBeforeTheNextExperiment) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    app->GetActiveDoc()->SetExperimentTime(30'000);
    app->GetActiveDoc()->SetModifiedFlag();
    const std::string path = (temp / "kept.kdx").string();
    // Two answers for one command: Yes to the save question, then the file name, which is asked
    // because the experiment has never been saved.
    ui.messageAnswers = {MessageAnswer::Yes};
    ui.saveAnswers = {path};
    Frame().Action(Command::kFileNew)->trigger();
    EXPECT_TRUE(std::filesystem::exists(path));
    // A time of 0 shows that the new experiment came up after the save and did not take over the
    // old value.
    EXPECT_EQ(app->GetActiveDoc()->ExperimentTime(), 0);

    // Reading the file back proves that the changed time was written, and not just that a file was
    // created.
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(path)), nullptr);
    EXPECT_EQ(app->GetActiveDoc()->ExperimentTime(), 30'000);
    EXPECT_EQ(app->DocumentTitle(), "kept.kdx");
}

// The title's unsaved-changes mark is the modified flag, through an edit,
// Save, Save As (a copy, then the experiment's own file), New and Open.
TEST_F(AppTest, TheTitleMarksUnsavedChangesExactlyAsTheModifiedFlag) {
    Start();
    EXPECT_EQ(ShownTitle(Frame()), "Vantor-4");
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentDocument* doc = app->GetActiveDoc();
    // Captures doc by reference, so doc must be fetched again after New and Open; otherwise the
    // flag would be read from the experiment that was replaced.
    const auto expect = [&](const char* title, const char* step) {
        EXPECT_EQ(ShownTitle(Frame()), title) << step;
        EXPECT_EQ(Frame().isWindowModified(), doc->IsModified()) << step;
    };
    expect("Vantor-4 - Vantor1", "new");
    doc->SetModifiedFlag();  // as every edit does
    expect("Vantor-4 - Vantor1*", "edited");

    const std::string own = (temp / "demo.kdx").string();
    ui.saveAnswers = {own};
    Frame().Action(Command::kFileSave)->trigger();
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].initialName, "Vantor1.kdx") << "the first Save proposes the title";
    expect("Vantor-4 - demo.kdx", "saved");

    // Saving under another name writes a copy: the title stays with demo.kdx and the mark stays
    // set, until Save As is given the experiment's own path.
    doc->SetModifiedFlag();
    ui.saveAnswers = {(temp / "copy.kdx").string()};
    Frame().Action(Command::kFileSaveAs)->trigger();
    expect("Vantor-4 - demo.kdx*", "a copy saved: the experiment's own file is still old");
    ui.saveAnswers = {own};
    Frame().Action(Command::kFileSaveAs)->trigger();
    expect("Vantor-4 - demo.kdx", "saved as its own file");

    doc->SetModifiedFlag();
    // No drops the changes without a file dialog, so no save answer is queued here.
    ui.messageAnswers = {MessageAnswer::No};
    Frame().Action(Command::kFileNew)->trigger();
    doc = app->GetActiveDoc();
    expect("Vantor-4 - Vantor1", "a new one, the changes dropped");
    doc->SetModifiedFlag();
    ui.messageAnswers = {MessageAnswer::No};
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(own)), nullptr);
    doc = app->GetActiveDoc();
    expect("Vantor-4 - demo.kdx", "opened");
}

TEST_F(AppTest, RecentFilesAreKeptAcrossARestart) {
    Start();
    std::vector<QString> saved;
    // One more than the list holds: after five saves e1 has dropped out and e5 stands first.
    for (int i = 1; i <= 5; ++i) {
        Frame().Action(Command::kFileNew)->trigger();
        const std::string path = (temp / ("e" + std::to_string(i) + ".kdx")).string();
        ui.saveAnswers = {path};
        Frame().Action(Command::kFileSave)->trigger();
        saved.push_back(QString::fromStdString(path));
    }
    const QStringList newestFirst = {saved[4], saved[3], saved[2], saved[1]};
    EXPECT_EQ(app->RecentFiles().Files(), newestFirst);
    // Ends the program, so that the settings file is read as it was left on exit.
    app.reset();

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
    // Picks the entries by their command number, four in a row from kRecentFile1. An action
    // without a number gives 0 and is passed over, and so is a hidden one.
    for (QAction* action : experiment->actions()) {
        if (action->isVisible() && action->data().toInt() >= Command::kRecentFile1 &&
            action->data().toInt() < Command::kRecentFile1 + 4) {
            entries << action->text();
        }
    }
    EXPECT_EQ(entries, (QStringList{"&1 " + saved[4], "&2 " + saved[3], "&3 " + saved[2], "&4 " + saved[1]}));

    // A recent entry opens its experiment; one that is gone leaves the list.
    app->OnOpenRecentFile(1);
    EXPECT_EQ(app->DocumentTitle(), "e4.kdx");
    // Opening entry 1 moved e4 to the front, so the list is e4, e5, e3, e2 and entry 2 is now e3,
    // the file removed here. Failing to open it leaves e4, e5, e2.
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
    // The second start must get the experiment from the path handed to it, not from a program
    // still running.
    app.reset();

    Start(QString::fromStdString(path));
    ASSERT_NE(app->GetActiveDoc(), nullptr);
    EXPECT_EQ(app->DocumentTitle(), "given.kdx");
    EXPECT_TRUE(app->Frame(CApplication::ViewWindow)->isVisible());
    EXPECT_TRUE(app->Frame(CApplication::SetupWindow)->isVisible());
}

TEST_F(AppTest, OpeningANameThatDoesNotExistCreatesIt) {
    Start();
    const std::string path = (temp / "fresh.kdx").string();
    ui.openAnswers = {path};
    Frame().Action(Command::kFileOpen)->trigger();
    ASSERT_EQ(ui.openDialogs.size(), 1u);
    EXPECT_EQ(ui.openDialogs[0].title, "打开");
    EXPECT_TRUE(ui.openDialogs[0].createPrompt);
    // Checks the start of the filter only; further file types may follow it.
    EXPECT_EQ(ui.openDialogs[0].filter.rfind("Vantor Experiment(*.kdx)|*.kdx|", 0), 0u);
    ASSERT_NE(app->GetActiveDoc(), nullptr);
    // The file exists as soon as the name is accepted, before any Save.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(app->DocumentTitle(), "fresh.kdx");
    EXPECT_EQ(app->RecentFiles().Files().front().toStdString(), path);
}

// Alt+S, Alt+V, the close box and the Windows menu's ticks against what is
// on screen: a window ticked is shown and not covered, a window shown comes
// to the front and gets the keys.
TEST_F(AppTest, TheWindowTogglesAndTheirTicksFollowWhatIsOnScreen) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentWindow* setup = app->Frame(CApplication::SetupWindow);
    CExperimentWindow* view = app->Frame(CApplication::ViewWindow);
    QAction* setupTick = Frame().Action(Command::kWindowSetup);
    QAction* viewTick = Frame().Action(Command::kWindowView);
    // Tells what the user can see, independently of the ticks it is compared with. Only a window
    // that hides the whole frame counts as covering it; a partial overlap does not.
    const auto onScreen = [&](CExperimentWindow* frame) {
        if (!frame->isVisible()) return false;
        // Nothing shown above it covers it.
        const QList<QMdiSubWindow*> order = Frame().MdiArea().subWindowList(QMdiArea::StackingOrder);
        // StackingOrder lists from the bottom to the top, so the windows after this one are those
        // above it.
        for (qsizetype i = order.indexOf(frame) + 1; i < order.size(); ++i) {
            if (order[i]->isVisible() && order[i]->geometry().contains(frame->geometry())) return false;
        }
        return true;
    };
    // Sent to the main window, so the keys work as shortcuts whichever inner window is active.
    const auto key = [this](Qt::Key key) { QTest::keyClick(&Frame(), key, Qt::AltModifier); };
    const auto expect = [&](bool setupShown, bool viewShown, const char* step) {
        EXPECT_EQ(onScreen(setup), setupShown) << step;
        EXPECT_EQ(onScreen(view), viewShown) << step;
        EXPECT_EQ(setupTick->isChecked(), setupShown) << step;
        EXPECT_EQ(viewTick->isChecked(), viewShown) << step;
    };
    expect(true, true, "new experiment");

    key(Qt::Key_V);
    expect(true, false, "Alt+V hides the View");
    EXPECT_EQ(Frame().MdiArea().currentSubWindow(), setup) << "the Setup Window gets the keys";
    key(Qt::Key_V);
    expect(true, true, "Alt+V shows it behind the Setup Window");
    EXPECT_EQ(Frame().MdiArea().currentSubWindow(), view);
    EXPECT_EQ(view->geometry(), Frame().MdiArea().viewport()->rect()) << "fills the area behind";
    // The View is the current window here, yet Alt+S hides the Setup Window at once: the toggle
    // goes by what is shown, not by what has the keys.
    key(Qt::Key_S);
    expect(false, true, "the first Alt+S hides the Setup Window");
    key(Qt::Key_S);
    expect(true, true, "Alt+S shows it");
    EXPECT_EQ(Frame().MdiArea().currentSubWindow(), setup) << "in front, with the keys";

    setup->close();
    EXPECT_EQ(app->Frame(CApplication::SetupWindow), setup) << "hidden, not destroyed";
    expect(false, true, "its close box hides it");
    key(Qt::Key_S);
    expect(true, true, "Alt+S shows it again");

    // Hidden, then another experiment: its Setup Window comes up shown, and
    // the first Alt+S hides it.
    key(Qt::Key_S);
    Frame().Action(Command::kFileNew)->trigger();
    // Both pointers are fetched again, as the earlier ones belong to the experiment before.
    setup = app->Frame(CApplication::SetupWindow);
    view = app->Frame(CApplication::ViewWindow);
    expect(true, true, "another experiment");
    key(Qt::Key_S);
    expect(false, true, "hidden at the first Alt+S");
}

// Ctrl+Tab and Ctrl+Shift+Tab go from either window to the other, which
// gets the keys; the Setup Window stays in front.
TEST_F(AppTest, CtrlTabMovesBetweenTheViewAndTheSetupWindow) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentWindow* setup = app->Frame(CApplication::SetupWindow);
    CExperimentWindow* view = app->Frame(CApplication::ViewWindow);
    QMdiArea& area = Frame().MdiArea();
    // Looks at the real keyboard focus: a window can be the current one of the area while the
    // focus is elsewhere. There may be no focus widget, hence the check first.
    const auto hasKeys = [](CExperimentWindow* frame) {
        return QApplication::focusWidget() && frame->isAncestorOf(QApplication::focusWidget());
    };
    // From the View Window, which Alt+V, Alt+V hands the keys.
    for (int i = 0; i < 2; ++i) QTest::keyClick(&Frame(), Qt::Key_V, Qt::AltModifier);
    // Stops unless the View has the keys, because the steps below alternate from there.
    ASSERT_EQ(area.currentSubWindow(), view);
    ASSERT_TRUE(hasKeys(view));
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        CExperimentWindow* to;
    };
    const Qt::KeyboardModifiers back = Qt::ControlModifier | Qt::ShiftModifier;
    // Qt reports Shift+Tab as Key_Backtab, so the way back uses that key with both modifiers. With
    // two windows each direction simply alternates: setup, view, setup, view.
    for (const Step& step : {Step{Qt::Key_Tab, Qt::ControlModifier, setup}, Step{Qt::Key_Tab, Qt::ControlModifier, view},
                             Step{Qt::Key_Backtab, back, setup}, Step{Qt::Key_Backtab, back, view}}) {
        // Goes to the widget holding the focus, as a real key press would, so a control that kept
        // Tab for itself would make the step fail.
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        const std::string to = step.to->windowTitle().toStdString();
        EXPECT_EQ(area.currentSubWindow(), step.to) << to;
        EXPECT_TRUE(hasKeys(step.to)) << to;
        // The last in stacking order is the topmost, so this holds even while the View is current.
        EXPECT_EQ(area.subWindowList(QMdiArea::StackingOrder).back(), setup) << "the Setup Window stays in front";
    }
    // With the Setup Window hidden there is nothing else to go to.
    Frame().Action(Command::kWindowSetup)->trigger();
    QTest::keyClick(&Frame(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(area.currentSubWindow(), view);
    EXPECT_FALSE(setup->isVisible());
}

// Without an experiment the Setup Window button has nothing to show: greyed,
// and its command, given anyway, shows nothing.
TEST_F(AppTest, TheSetupWindowButtonIsGreyedWithoutAnExperiment) {
    Start();
    QAction* button = Frame().Action(Command::kToggleSetup);
    // Brings the actions up to date at once instead of waiting for the program to do it.
    Frame().UpdateCommandUI();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->isCheckable());
    // Called directly, because trigger() does nothing on a disabled action.
    Frame().OnWindowSetup();
    EXPECT_TRUE(Frame().MdiArea().subWindowList().isEmpty());
    Frame().Action(Command::kFileNew)->trigger();
    EXPECT_TRUE(button->isEnabled());
}

// On a small screen both windows stay inside the area, and the View
// follows the main window's size while the Setup Window is moved back in.
TEST_F(AppTest, BothWindowsStayInsideASmallAreaAndFollowItsSize) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentWindow* setup = app->Frame(CApplication::SetupWindow);
    CExperimentWindow* view = app->Frame(CApplication::ViewWindow);
    const QWidget* area = Frame().MdiArea().viewport();
    // Shrinks twice and then grows twice, so that both the moving in and the following of a larger
    // area are covered.
    for (const QSize size : {QSize(800, 600), QSize(640, 480), QSize(700, 560), QSize(1000, 700)}) {
        SCOPED_TRACE(size.width());
        // The program starts maximized, and a size of its own applies only to a normal window.
        Frame().showNormal();
        Frame().setGeometry(QRect(QPoint(0, 0), size));
        // Lets the resize reach the area and its windows before they are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->geometry(), area->rect()) << "the View fills the area";
        EXPECT_TRUE(area->rect().contains(setup->geometry()))
            << setup->geometry().x() << "," << setup->geometry().y() << " in " << area->width() << "x"
            << area->height();
    }
}

TEST(SetupWindowPlaceTest, ScaledAndSnappedFromTheCentre) {
    struct Case {
        double dpi;
        QRect expected;
    };
    const QRect client(0, 0, 1920, 1000);
    // The centre is (960, 500), and at 96 dpi the window starts 20 right of it and 180 above:
    // (980, 320). At 120 dpi all is times 1.25, with 302.5 cut to 302. At 144 dpi the numbers are
    // those of 1.4, not 1.5: 28 right, 252 above, and 338.8 by 551.6 cut to 338 by 551. At 192 dpi
    // the factor is 2.
    for (const Case& c : {Case{96, QRect(980, 320, 242, 394)}, Case{144, QRect(988, 248, 338, 551)},
                          Case{120, QRect(985, 275, 302, 492)}, Case{192, QRect(1000, 140, 484, 788)}}) {
        EXPECT_EQ(CSetupWindow::Geometry(c.dpi, client), c.expected) << c.dpi << " dpi";
    }
    // An area too small for the place from the centre: moved in from the
    // right and the bottom; one smaller than the window keeps its top left.
    struct Small {
        QRect client;
        QRect expected;
    };
    // In 560x460 the place (300, 50) just fits and stays. In 500x420 the centre gives (270, 30),
    // whose right edge 512 and bottom 424 stick out, so it moves to (258, 26). In 200x300 fitting
    // the right and bottom would give negative positions, so it ends at (0, 0).
    for (const Small& c : {Small{QRect(0, 0, 560, 460), QRect(300, 50, 242, 394)},
                           Small{QRect(0, 0, 500, 420), QRect(258, 26, 242, 394)},
                           Small{QRect(0, 0, 200, 300), QRect(0, 0, 242, 394)}}) {
        EXPECT_EQ(CSetupWindow::Geometry(96, c.client), c.expected) << c.client.width() << "x" << c.client.height();
    }
}

TEST_F(AppTest, AFileDroppedOnTheWindowOpens) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    const std::string path = (temp / "dropped.kdx").string();
    ui.saveAnswers = {path};
    Frame().Action(Command::kFileSave)->trigger();
    // Puts an untitled experiment in front, so that the title checked at the end can come only
    // from the drop.
    Frame().Action(Command::kFileNew)->trigger();

    EXPECT_TRUE(Frame().acceptDrops());
    // The web address stands first on purpose: an entry that is no local file must not keep the
    // one after it from opening.
    EXPECT_TRUE(Frame().OpenDroppedFiles({QUrl("https://example.org/x.kdx"),
                                          QUrl::fromLocalFile(QString::fromStdString(path))}));
    EXPECT_EQ(app->DocumentTitle(), "dropped.kdx");
}

/*
 * Drives the whole program through its main window and checks what comes out in the menus, the
 * status bar, the engine, the settings file and the reports sent to the emulated controller. Tests
 * that run an experiment go through Start, ReadyExperiment, On-line mode and then Run, since Run
 * is refused in Manual mode and before the controller is ready. What happens on another thread or
 * through the event loop is awaited with WaitUntil, not checked at once. Answers to message boxes
 * and to modal dialogs are set up before the command that raises them, because the command may not
 * return until they are answered.
 */
#include "app/mainwindow.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "app/afterstopdialog.h"
#include "app/commandids.h"
#include "app/connectionindicator.h"
#include "app/experimentwindow.h"
#include "app/runrecordsdialog.h"
#include "apptestfixture.h"
#include "device/reports.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "run/runengine.h"
#include "run/runrecorder.h"
#include "setup/setupform.h"
#include "setup/timeentry.h"
#include "setup/timetablelist.h"
#include "timeline/timelineview.h"
#include "whenmodal.h"

namespace {

// A menu's items, separators as "-".
QStringList Items(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        // Separators are tested first and hidden entries are dropped, so an expected list holds
        // what the user sees plus the grouping.
        if (action->isSeparator()) {
            items << "-";
        } else if (action->isVisible()) {
            items << action->text();
        }
    }
    return items;
}

// Gives a toolbar as the command number kept in each action's data, with "-" for separators, so
// that order and grouping can be compared whatever the captions say.
QStringList Buttons(QToolBar* bar) {
    QStringList buttons;
    for (QAction* action : bar->actions()) {
        buttons << (action->isSeparator() ? QString("-") : QString::number(action->data().toInt()));
    }
    return buttons;
}

// Keys go to the frame itself, whichever control has the focus, so a test can press F8 without
// moving the focus first.
class MainWindowTest : public AppTest {
protected:
    // A key pressed in the main window.
    void Key(Qt::Key key) { QTest::keyClick(&Frame(), key); }
};

}  // namespace

TEST_F(MainWindowTest, MenusAndKeysAreAsWritten) {
    Start();
    // These two menus are read before the New command, which puts a bar of five menus in their
    // place.
    QMenu* experiment128 = Frame().menuBar()->actions()[0]->menu();
    QMenu* help128 = Frame().menuBar()->actions()[1]->menu();
    EXPECT_EQ(Items(experiment128), (QStringList{"&New  Experiment\tCtrl+N", "&Open Experiment\tCtrl+O", "-",
                                                 "Recent Experiment", "-", "E&xit"}));
    EXPECT_EQ(Items(help128), QStringList{"&About Vantor..."});

    Frame().Action(Command::kFileNew)->trigger();
    const QList<QAction*> menus = Frame().menuBar()->actions();
    // An assertion, because the lines below index the list up to 4.
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(Items(menus[0]->menu()),
              (QStringList{"&New  Experiment\tCtrl+N", "&Open  Experiment...\tCtrl+O", "&Save  Experiment\tCtrl+S",
                           "Save &as  Experiment...\tCtrl+A", "-", "&Export...", "&Print...\tCtrl+P", "-",
                           "Recent Experiment", "-", "E&xit"}));
    EXPECT_EQ(menus[1]->text(), "E&dit");
    EXPECT_EQ(Items(menus[1]->menu()), (QStringList{"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "Cu&t\tCtrl+X",
                                                    "&Copy\tCtrl+C", "&Paste\tCtrl+V"}));
    EXPECT_EQ(Items(menus[2]->menu()),
              (QStringList{"&Run\tF8", "&Pause\tF9", "&Stop\tF10", "Download", "Compensate &Transit Delay", "-",
                           "&Mode Setup\tF3", "Connect Device", "Disconnect Device", "-", "Run &Records...",
                           "&After Stop...", "R&ig...", "Remote &Control..."}));
    EXPECT_EQ(Items(menus[3]->menu()), (QStringList{"&Setup Window\tAlt+S", "&View Window\tAlt+V", "-",
                                                    "&Toolbar   ", "&ModeSelect ", "Status&bar"}));
    EXPECT_EQ(Items(menus[4]->menu()), QStringList{"&About..."});

    // The key written after the tab in a menu text is only shown; the action's shortcut is a
    // separate property, so it is compared here on its own.
    const std::vector<std::pair<int, QString>> keys = {
        {Command::kFileNew, "Ctrl+N"},   {Command::kFileOpen, "Ctrl+O"},  {Command::kFileSave, "Ctrl+S"},
        {Command::kFileSaveAs, "Ctrl+A"}, {Command::kWindowSetup, "Alt+S"}, {Command::kWindowView, "Alt+V"},
        {Command::kRun, "F8"},           {Command::kPause, "F9"},         {Command::kStop, "F10"},
        {Command::kModeSetup, "F3"},     {Command::kFilePrint, "Ctrl+P"}};
    for (const auto& [command, key] : keys) {
        EXPECT_EQ(Frame().Action(command)->shortcut(), QKeySequence(key)) << command;
    }

    QList<QToolBar*> bars = Frame().findChildren<QToolBar*>();
    ASSERT_EQ(bars.size(), 2);
    // The order in which the two bars are found is not relied on: the object name tells which is
    // which, and with two bars one swap is enough.
    if (bars[0]->objectName() != "MainBar") std::swap(bars[0], bars[1]);
    EXPECT_EQ(Buttons(bars[0]), (QStringList{"57600", "57601", "57603", "57604", "-", "57643", "57644", "-", "32814",
                                             "32826", "32779", "32780", "32796", "32781"}));
    EXPECT_EQ(Buttons(bars[1]), (QStringList{"32802", "32808", "32807", "32801", "32804", "32845", "-", "57664"}));
    EXPECT_EQ(bars[0]->iconSize(), QSize(21, 19));
    EXPECT_EQ(Frame().Action(Command::kRun)->toolTip(), "Run");
    EXPECT_EQ(Frame().Action(Command::kRun)->statusTip(), "Start Experiment");
    EXPECT_EQ(Frame().Action(Command::kDownload)->toolTip(), "Data Download ");
    EXPECT_EQ(Frame().Action(Command::kRunRecords)->statusTip(), "Show the records of the on-line runs");
    EXPECT_EQ(Frame().Action(Command::kAfterStop)->statusTip(), "Choose what the valves do when a run is stopped");
}

TEST_F(MainWindowTest, StatusBarSaysReadyAndShowsTheTimes) {
    Start();
    Frame().statusBar()->showMessage("Start Experiment");  // a prompt, as under the pointer
    Frame().statusBar()->clearMessage();                   // the pointer left
    // Clearing a QStatusBar message leaves an empty text by itself, so "Ready" has to be put back
    // by the window.
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Ready");
    QStringList panes;
    for (QLabel* label : Frame().statusBar()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) panes << label->text();
    }
    EXPECT_TRUE(panes.contains("Start Time") && panes.contains("Duration") && panes.contains("Stop Time"));
    // Times go in as milliseconds and are shown with hundredths: 15'000 becomes 00:00:15.00 and
    // 30'000 becomes 00:00:30.00.
    Frame().ShowTimes(15'000, 30'000, 15'000);
    panes.clear();
    for (QLabel* label : Frame().statusBar()->findChildren<QLabel*>()) panes << label->text();
    EXPECT_TRUE(panes.contains("00:00:15.00") && panes.contains("00:00:30.00")) << panes.join(",").toStdString();
}

// Which run commands are offered, and whether the Setup Window edits: no
// experiment, idle, running, paused, the run's end going out, idle again.
TEST_F(MainWindowTest, RunCommandsAndEditingAreEnabledByTheRunState) {
    Start();
    struct Row {
        const char* state;
        bool run, pause, stop, online, edit;
    };
    const auto apply = [&] {
        for (QPushButton* button : app->SetupForm()->findChildren<QPushButton*>()) {
            if (button->text() == "Apply") return button;
        }
        // The cast gives both return statements the same type, which the lambda's deduced return
        // type requires.
        return static_cast<QPushButton*>(nullptr);
    };
    // Compares one row with the window. The actions are brought up to date first, so that the row
    // is held against the present run state and not an earlier one.
    const auto check = [&](const Row& row) {
        Frame().UpdateCommandUI();
        EXPECT_EQ(Frame().Action(Command::kRun)->isEnabled(), row.run) << row.state;
        EXPECT_EQ(Frame().Action(Command::kPause)->isEnabled(), row.pause) << row.state;
        EXPECT_EQ(Frame().Action(Command::kStop)->isEnabled(), row.stop) << row.state;
        EXPECT_EQ(Frame().Action(Command::kModeOnline)->isChecked(), row.online) << row.state;
        // Without a Setup Window the row's edit value is not read, so it has no meaning in the "no
        // experiment" row.
        if (!app->SetupForm()) return;
        QCoreApplication::processEvents();  // the state's news reaches the form queued
        EXPECT_EQ(apply()->isEnabled(), row.edit) << row.state;
        EXPECT_EQ(app->SetupForm()->DrugEdit().isEnabled(), row.edit) << row.state;
        EXPECT_EQ(app->SetupForm()->TimeCtrl().isEnabled(), row.edit) << row.state;
        EXPECT_EQ(app->SetupForm()->Timetable().isEnabled(), row.edit) << row.state;
    };
    check({"no experiment: nothing answers, all greyed", false, false, false, false, true});
    // A plan of 60 s with one interval, given as channel, start and end in milliseconds. It is
    // long enough not to end by itself while the states are stepped through.
    ReadyExperiment(60'000, {{0, 0, 30'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    check({"idle", true, false, false, true, true});
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    check({"running", false, true, true, true, false});
    Key(Qt::Key_F9);
    ASSERT_EQ(run.State(), RunState::Paused);
    check({"paused", true, false, true, true, false});
    Key(Qt::Key_F8);  // resumes
    EXPECT_EQ(run.State(), RunState::Running);
    Key(Qt::Key_F10);
    // Finishing is a passing state and has to be caught before the wait for idle. Run, Pause and
    // Stop are all off in it, so neither a new run nor a second stop can be asked for until the
    // end has gone out.
    ASSERT_TRUE(WaitUntil([&] { return run.State() == RunState::Finishing; }));
    check({"finishing", false, false, false, true, false});
    EXPECT_TRUE(WaitUntil([&] { return run.IsIdle(); }));
    check({"stopped", true, false, false, true, true});
}

// Without an experiment the commands that work on one are greyed, on the
// toolbars as in the menus; a new experiment offers them.
TEST_F(MainWindowTest, CommandsThatNeedAnExperimentAreGreyedWithoutOne) {
    using namespace Command;
    Start();
    const QList<QToolBar*> bars = Frame().findChildren<QToolBar*>();
    // What the user sees: the toolbar's button where there is one, else the menu entry.
    const auto offered = [&](int command) {
        QAction* action = Frame().Action(command);
        for (QToolBar* bar : bars) {
            // widgetForAction gives nullptr on a bar that does not hold the action, so the search
            // goes on to the other bar and ends at the action itself.
            if (QWidget* button = bar->widgetForAction(action)) return button->isEnabled();
        }
        return action->isEnabled();
    };
    const int offeredWithAnExperiment[] = {kFileSave,   kFileSaveAs, kFileExport,   kFilePrint,
                                           kRun,        kModeSetup,  kModeManual,   kModeOnline,
                                           kModeOffline, kModeHostManual, kToggleSetup, kWindowSetup,
                                           kWindowView, kNextWindow};
    const int runOnly[] = {kPause, kStop, kDownload};  // offered during a run, or once the controller is ready
    for (const int command : offeredWithAnExperiment) EXPECT_FALSE(offered(command)) << command;
    for (const int command : runOnly) EXPECT_FALSE(offered(command)) << command;
    for (const int command : {kFileNew, kFileOpen, kRig, kCompensate, kAppAbout}) {
        EXPECT_TRUE(offered(command)) << command << ": needs no experiment";
    }
    EXPECT_FALSE(Frame().Action(kModeOnline)->isChecked());

    Frame().Action(kFileNew)->trigger();
    // Run is among these although a new experiment is in Manual mode, where pressing it only
    // brings a message: the mode does not grey the command.
    for (const int command : offeredWithAnExperiment) EXPECT_TRUE(offered(command)) << command;
}

// F8 without a controller says why Run does nothing, while Run stays greyed.
TEST_F(MainWindowTest, RunWithoutAControllerSaysWhy) {
    ui.messageAnswers = {MessageAnswer::Cancel};  // the connect at start-up finds none
    // The second argument false starts the program with no controller attached.
    Start(std::nullopt, false);
    Frame().Action(Command::kFileNew)->trigger();
    Frame().UpdateCommandUI();
    EXPECT_FALSE(Frame().Action(Command::kRun)->isEnabled());
    // A disabled action does not answer its shortcut, so the message has to come from the window's
    // own handling of F8.
    Key(Qt::Key_F8);
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "No Vantor-4 connected: connect it to run");
}

TEST_F(MainWindowTest, WholeOnlineRunThroughTheWindow) {
    Start();
    // Channel 1 is open from 0 to 400 ms and channel 4 from 200 to 1'000 ms, so the two overlap
    // and every change of state falls at a different time.
    ReadyExperiment(1'000, {{1, 0, 400}, {4, 200, 1'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return run.IsIdle() && !run.HasWorker(); }));
    // The last byte of the 0080cc reports has the bit 1 << channel for each open channel. Channel
    // 1 alone gives 02; at 200 ms channel 4 joins it and gives 12; at 400 ms channel 1 closes and
    // leaves 10; at 1'000 ms the last one closes and gives 00.
    const std::vector<std::string> expected = {
        "00870000", "00870000", "00880000", "00880000",  // Manual for the new experiment, then On-line
        "00f00000", "0080cc02",                          // the plan's state at the run's start
        "00f00000", "0080cc02", "00f00000", "0080cc12", "00f00000", "0080cc10",
        "00f00000", "0080cc00", "00840000"};
    EXPECT_TRUE(WaitUntil([&] { return Sent().size() >= expected.size(); })) << "the run end comes 100 ms after";
    // The whole list is compared, so an extra, missing or reordered report fails the test as well
    // as a wrong one.
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(Frame().Core().Engine().TickCount(), 0) << "the run cleared itself";
}

// Run that does nothing says why in the status bar, and a run that is over
// says at what time it ended.
TEST_F(MainWindowTest, RunSaysWhyItDoesNothingAndWhenTheRunEnded) {
    Start();
    const auto said = [this] { return Frame().statusBar()->currentMessage(); };
    Frame().Action(Command::kFileNew)->trigger();
    // No event loop has run since: the first polls are still to come.
    ASSERT_FALSE(Frame().Core().Run()->IsReady());
    // Two reasons hold at this point, Manual mode and a controller that is not ready yet. The mode
    // is the one named; the other comes up only once On-line is chosen.
    Key(Qt::Key_F8);
    EXPECT_EQ(said(), "Choose On-line mode to run");
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    EXPECT_EQ(said(), "Wait a moment: the controller is getting ready");
    // Neither of the two refused key presses may have begun a run.
    EXPECT_EQ(RunsBegun(), 0);

    CExperimentDocument& doc = ReadyExperiment(1'000, {{0, 0, 500}});
    // Fetched again, because ReadyExperiment has opened a new experiment since the first half of
    // the test.
    CExperimentRun& run = *Frame().Core().Run();
    Key(Qt::Key_F8);
    EXPECT_EQ(said(), "Choose On-line mode to run") << "a new experiment starts in Manual mode";
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_FALSE(run.IsIdle());
    EXPECT_EQ(said(), "Ready");
    // The end time is given in whole seconds, so the run of 1'000 ms reads 00:00:01.
    EXPECT_TRUE(WaitUntil([&] { return said() == "Run finished at 00:00:01"; })) << said().toStdString();
    EXPECT_TRUE(run.IsIdle());

    // The same experiment, still in On-line mode, is made ten minutes long so that it cannot
    // finish before F10 stops it.
    doc.SetExperimentTime(600'000);
    Key(Qt::Key_F8);
    ASSERT_FALSE(run.IsIdle());
    Key(Qt::Key_F10);
    // The moment of the stop depends on the machine's speed, so the last digit is left open: any
    // time under 10 s matches.
    EXPECT_TRUE(WaitUntil([&] { return said().startsWith("Run stopped at 00:00:0"); })) << said().toStdString();
}

TEST_F(MainWindowTest, FollowsTheSelectorAndOneRunRequestStartsOneRun) {
    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Emulator().SetSelector(4);  // On-line
    ASSERT_TRUE(WaitUntil([&] { return run.Mode() == MODE_ONLINE; }));
    Emulator().PressRun();  // the bit rides in a single input report
    ASSERT_TRUE(WaitUntil([&] { return !run.IsIdle(); }));
    // If the request were taken up again at a later poll, ten polls would show it as a second run.
    LetPollsPass(10);
    EXPECT_EQ(RunsBegun(), 1) << "several polls later there is still the one run";
    Key(Qt::Key_F10);
    // The test does not end before the stopped run's worker has gone.
    EXPECT_TRUE(WaitUntil([&] { return !run.HasWorker(); }));
}

// Plugged back in, the controller is taken up again by itself, and the
// indicator says so.
TEST_F(MainWindowTest, UnpluggedWhileIdleSaysDisconnectedAndReconnectsWhenBack) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    Emulator().Unplug();
    // The loss is noticed some time after the plug is pulled, so the message box is awaited before
    // its text is read.
    ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty(); }));
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Disconnected! ");
    EXPECT_FALSE(Frame().Indicator().Connected());
    EXPECT_EQ(Frame().Indicator().toolTip(), CConnectionIndicator::kLostTip);
    EXPECT_EQ(Frame().statusBar()->currentMessage(), CConnectionIndicator::kLostTip);
    EXPECT_TRUE(Frame().Action(Command::kConnectDevice)->isEnabled());

    Emulator().Plug();
    // No command is triggered after Plug, so the connection can only come from the program's own
    // watching for the controller.
    ASSERT_TRUE(WaitUntil([&] { return Frame().Indicator().Connected(); }));
    EXPECT_EQ(Frame().Indicator().toolTip(), CConnectionIndicator::kConnectedAgainTip);
    EXPECT_EQ(Frame().statusBar()->currentMessage(), CConnectionIndicator::kConnectedAgainTip);
    EXPECT_FALSE(Frame().Action(Command::kConnectDevice)->isEnabled());
    // Coming back is told by the indicator and the status bar alone; the one message box is still
    // that of the loss.
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A connect to a controller that does not answer leaves the window
// working, says it is under way, and asks once it has failed.
TEST_F(MainWindowTest, ConnectingGoesOnBehindAWorkingWindow) {
    ui.messageAnswers = {MessageAnswer::Cancel};
    Start(std::nullopt, false);
    // The answer above was for the connect at start-up; this one is for the connect asked for on
    // the next line.
    ui.messageAnswers = {MessageAnswer::Cancel};
    Frame().Action(Command::kConnectDevice)->trigger();
    // Read straight after the trigger with no wait between, so the command must have returned
    // while the connect was still going on.
    EXPECT_EQ(Frame().Indicator().State(), ConnectionState::Connecting);
    EXPECT_EQ(Frame().Indicator().toolTip(), CConnectionIndicator::kConnectingTip);
    EXPECT_EQ(Frame().statusBar()->currentMessage(), CConnectionIndicator::kConnectingTip);
    EXPECT_FALSE(Frame().Action(Command::kConnectDevice)->isEnabled());
    // The first message belongs to the failed connect at start-up, so the one for this connect is
    // the second, at index 1.
    ASSERT_TRUE(WaitUntil([&] { return ui.messages.size() == 2; }));
    EXPECT_EQ(ui.messages[1].buttons, MessageButtons::RetryCancel);
    EXPECT_EQ(Frame().Indicator().State(), ConnectionState::Disconnected);
}

TEST_F(MainWindowTest, UnpluggedDuringARunStopsItAndNothingHangs) {
    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    Emulator().Unplug();
    // Both are awaited: the message shows that the loss was noticed, and the missing worker shows
    // that the run's thread did not stay stuck on a controller that is gone.
    ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty() && !run.HasWorker(); }, 10'000));
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Disconnected! ");
    EXPECT_TRUE(WaitUntil([&] { return run.IsIdle(); }));
    EXPECT_FALSE(Frame().Indicator().Connected());
}

TEST_F(MainWindowTest, ANewExperimentMidRunStopsTheRunWhenAllowedAndClosingTheViewOnlyHidesIt) {
    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    app->Frame(CApplication::ViewWindow)->close();
    EXPECT_TRUE(!run.IsIdle()) << "a hidden View Window keeps running";
    EXPECT_FALSE(app->Frame(CApplication::ViewWindow)->isVisible());

    ui.messageAnswers = {MessageAnswer::Yes};  // stop it and close
    Frame().Action(Command::kFileNew)->trigger();
    // Stopping the run takes time, so the new experiment may not be there when the trigger
    // returns. It is told from the old one by its time of 0, where the old one had 600'000.
    ASSERT_TRUE(WaitUntil([&] { return app->GetActiveDoc() && app->GetActiveDoc()->ExperimentTime() == 0; }));
    EXPECT_EQ(Frame().Core().Engine().TickCount(), 0);
    EXPECT_NE(Frame().Core().Engine().State(), RunState::Running);
    // Queued for the link's I/O thread, after the stopped run's end.
    EXPECT_TRUE(WaitUntil([&] { return Sent().back() == "00870000"; })) << "the new experiment selects Manual";
}

// The real dialogs: the download's progress dialog while a timer of the
// window keeps firing, then "Download over".
TEST_F(MainWindowTest, DownloadKeepsTheWindowResponsive) {
    // The third argument false puts the program's own dialogs in place of the recorded answers, so
    // the message box has to be closed by the helper below.
    Start(std::nullopt, true, false);
    ReadyExperiment(1'000, {{0, 0, 500}});
    int fired = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++fired; });
    probe.start(10);
    QString over;
    // Waits for a QMessageBox in particular, so the progress dialog shown earlier is left alone.
    // It has to exist before the trigger, which returns only after the box is closed.
    CWhenModal<QMessageBox> answer([&](QMessageBox* box) {
        over = box->text();
        box->accept();
    });
    Frame().Action(Command::kDownload)->trigger();
    EXPECT_EQ(over, "Download over");
    // A 10 ms timer could fire about 1'600 times in 16 s; 500 leaves room for a slow machine but
    // fails if the download holds up the event loop.
    EXPECT_GT(fired, 500) << "the window's timer kept firing through the 16 s download";
}

namespace {

// The After Stop dialog reached through its menu entry and answered as the
// user would: a click on a radio button (0 leave, 1 close all, 2 open only
// channel; -1 none), presses of Up in the channel box, then OK or Cancel.
// Returns the choice the dialog opened on.
StopState AnswerAfterStop(CMainWindow& frame, int radio, int upKeys, bool ok) {
    StopState openedOn;
    // The answer runs inside trigger(), while the dialog is open, and so has to be set up before
    // it.
    CWhenModal<CAfterStopDialog> answer([&](CAfterStopDialog* dialog) {
        openedOn = dialog->Choice();
        const QList<QRadioButton*> buttons = dialog->findChildren<QRadioButton*>();
        if (radio >= 0) QTest::mouseClick(buttons[radio], Qt::LeftButton, {}, QPoint(6, buttons[radio]->height() / 2));
        for (int i = 0; i < upKeys; ++i) QTest::keyClick(dialog->findChild<QSpinBox*>(), Qt::Key_Up);
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    frame.Action(Command::kAfterStop)->trigger();
    // If the dialog never came up, openedOn would still hold its default value; this check keeps
    // that from passing for a real answer.
    EXPECT_TRUE(answer.Acted());
    return openedOn;
}

}  // namespace

TEST_F(MainWindowTest, AfterStopChoiceIsStoredAtOnceFollowedByTheEngineAndKeptAcrossARestart) {
    Start();
    Frame().Action(Command::kFileNew)->trigger();
    // Radio button 2 is the open channel choice, and two presses of Up take the channel box from 1
    // to 3, hence OpenChannel(3) below.
    EXPECT_EQ(AnswerAfterStop(Frame(), 2, 2, true), StopState::Leave());
    EXPECT_EQ(Frame().Core().Engine().GetStopState(), StopState::OpenChannel(3));
    // In the file itself while the program still runs (a QSettings of this
    // process would see the unwritten value too).
    const std::string ini = ReadFileText(temp / "settings.ini");
    // The section header is part of the text searched for, so the key must stand directly under
    // it, and the line end after the 3 rules out a longer value.
    EXPECT_NE(ini.find("[Settings]\nAfterStop=channel:3\n"), std::string::npos) << ini;

    EXPECT_EQ(AnswerAfterStop(Frame(), 1, 0, false), StopState::OpenChannel(3));
    EXPECT_EQ(Frame().Core().Engine().GetStopState(), StopState::OpenChannel(3)) << "Cancel changes nothing";
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Settings/AfterStop").toString(), "channel:3");

    // The first program is taken down before the second starts, so the choice can reach the new
    // engine only through the settings file.
    app.reset();
    Start();
    EXPECT_EQ(Frame().Core().Engine().GetStopState(), StopState::OpenChannel(3));
    EXPECT_EQ(AnswerAfterStop(Frame(), 1, 0, true), StopState::OpenChannel(3)) << "the dialog opens on it";
    EXPECT_EQ(Frame().Core().Engine().GetStopState(), StopState::CloseAll());
}

TEST_F(MainWindowTest, AStoredAfterStopThatCannotBeReadLeavesTheValves) {
    // Channel 8 is the highest number taken. The number 9, a missing number, a space where the
    // hyphen belongs and no entry at all each give Leave.
    const std::vector<std::pair<std::optional<QString>, StopState>> stored = {
        {std::nullopt, StopState::Leave()},      {"close-all", StopState::CloseAll()},
        {"channel:8", StopState::OpenChannel(8)}, {"channel:9", StopState::Leave()},
        {"channel:", StopState::Leave()},         {"close all", StopState::Leave()},
    };
    for (const auto& [value, expected] : stored) {
        SCOPED_TRACE(value ? value->toStdString() : "none");
        {
            // The inner block ends the QSettings object before Start, and its destructor writes
            // the value to the file that the program then reads.
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            if (value) {
                settings.setValue("Settings/AfterStop", *value);
            } else {
                settings.remove("Settings/AfterStop");
            }
        }
        Start();
        EXPECT_EQ(Frame().Core().Engine().GetStopState(), expected);
        // The program is closed before the next value is stored, so each round reads the file
        // afresh at start-up.
        app.reset();
    }
}

// Without a controller, and during a run, both are offered.
TEST_F(MainWindowTest, RunRecordsAndAfterStopAreAlwaysOffered) {
    ui.messageAnswers = {MessageAnswer::Cancel};
    Start(std::nullopt, false);
    Frame().Action(Command::kFileNew)->trigger();
    Frame().UpdateCommandUI();
    EXPECT_TRUE(Frame().Action(Command::kRunRecords)->isEnabled());
    EXPECT_TRUE(Frame().Action(Command::kAfterStop)->isEnabled());
    app.reset();

    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    Frame().UpdateCommandUI();
    EXPECT_TRUE(Frame().Action(Command::kRunRecords)->isEnabled());
    EXPECT_TRUE(Frame().Action(Command::kAfterStop)->isEnabled());
    Key(Qt::Key_F10);
    EXPECT_TRUE(WaitUntil([&] { return !run.HasWorker(); }));
}

// Judged by the controller: after a Stop it gets the valves chosen in the dialog.
TEST_F(MainWindowTest, TheAfterStopChoiceReachesTheControllerAfterAStop) {
    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    // Chosen before the run begins, with the dialog's channels counted from 1.
    AnswerAfterStop(Frame(), 2, 2, true);  // channel 3 only
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_TRUE(!run.IsIdle());
    Frame().Action(Command::kStop)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !run.HasWorker() && Frame().Core().Engine().IsIdle(); }));
    // After the run's end report comes the state that was chosen: the dialog's channel 3 is bit 2
    // in the report, and 1 << 2 gives the 04.
    const std::vector<std::string> tail = {"00840000", "00f00000", "0080cc04"};
    EXPECT_TRUE(WaitUntil([&] { return Sent().size() >= tail.size(); }));
    const std::vector<std::string> sent = Sent();
    // The min keeps the start of the range inside the vector when fewer than three reports were
    // sent; the shorter list then fails the comparison.
    EXPECT_EQ(std::vector<std::string>(sent.end() - std::min(sent.size(), tail.size()), sent.end()), tail);
}

TEST_F(MainWindowTest, RunRecordsListsTheRecordOfAnOnlineRunFromTheProgramsFolder) {
    Start();
    ReadyExperiment(1'000, {{1, 0, 400}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Action(Command::kModeOnline)->trigger();
    Key(Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return run.IsIdle() && !run.HasWorker() && Frame().Core().Engine().IsIdle(); }));
    // The recorder is flushed before the dialog opens, so that the record is in its file when the
    // dialog lists the folder.
    Frame().Core().Engine().Recorder().Flush();

    // Starts at -1 so that a dialog that was never looked at cannot be taken for an empty list.
    int listed = -1;
    QString selected;
    CWhenModal<CRunRecordsDialog> look([&](CRunRecordsDialog* dialog) {
        listed = dialog->findChild<QTreeWidget*>()->topLevelItemCount();
        selected = dialog->SelectedPath();
        dialog->reject();
    });
    Frame().Action(Command::kRunRecords)->trigger();
    ASSERT_TRUE(look.Acted());
    EXPECT_EQ(listed, 1);
    // Asserted because front() on the next line needs at least one file. With a single record, the
    // dialog is expected to have it selected without a click.
    ASSERT_EQ(Frame().Core().Engine().Recorder().Files().size(), 1u);
    EXPECT_EQ(selected, QString::fromStdString(Frame().Core().Engine().Recorder().Files().front().string()));
    EXPECT_EQ(QFileInfo(selected).absolutePath(), RunRecordFolder());
}

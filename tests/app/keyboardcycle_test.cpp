#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "app/experimentwindow.h"
#include "app/modesetupdialog.h"
#include "apptestfixture.h"
#include "device/reports.h"
#include "model/experimentfile.h"
#include "setup/setupform.h"
#include "setup/timeentry.h"
#include "setup/timetablelist.h"
#include "whenmodal.h"

namespace {

// A key pressed where the keyboard is now, as the user's key would go.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the keys";
    QTest::keyClick(focus, key, modifiers);
}

// Each character goes where the keyboard is when it is typed: a completed
// time field hands the keys on to the next.
void Type(const QString& text) {
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keys";
        QTest::keyClicks(focus, QString(c));
    }
}

// Once a dialog has come up, the keys go to it, as the user waits to see it.
bool HasTheKeys(QWidget* dialog) {
    return WaitUntil([dialog] { return QApplication::activeWindow() == dialog && QApplication::focusWidget(); });
}

}  // namespace

// The whole cycle of an experiment with the keyboard alone, in Qt's own
// dialogs: a new experiment, its time, a channel's drug and rows, Apply, the
// View and back, On-line mode, a run and its stop, and the first save.
TEST_F(AppTest, TheWholeCycleCanBeDoneWithTheKeyboardAlone) {
    Start(std::nullopt, true, false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
    CExperimentDocument* doc = app->GetActiveDoc();
    CExperimentRun* run = Frame().Core().Run();
    ASSERT_NE(doc, nullptr);
    CSetupForm& form = *app->SetupForm();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &form.TimeCtrl().Field(0); }))
        << "a new experiment gives the keys to the experiment time";

    // One minute: each field moves on once it has its two digits.
    Type("00010000");
    Press(Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return doc->ExperimentTime() == 60'000; })) << doc->ExperimentTime();
    EXPECT_EQ(QApplication::focusWidget(), &form.ChannelBox());

    Type("2");
    EXPECT_EQ(doc->CurrentChannel(), 1);
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &form.DrugEdit());
    Type("Ringer B");
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &form.Timetable());

    // A row from 10 s to 30 s, typed into the cell editor; the second
    // column holds the duration or the stop, as the mode setup chose.
    Press(Qt::Key_Insert);
    ASSERT_EQ(form.Timetable().RowCount(), 1);
    Press(Qt::Key_F2);
    ASSERT_NE(form.Timetable().CellEditor(), nullptr) << "F2 opens the new row";
    Type("00001000");
    Press(Qt::Key_Tab);
    const QString second = form.ShowsDuration() ? "00:00:20.00" : "00:00:30.00";
    Type(QString(second).remove(':').remove('.'));
    Press(Qt::Key_Return);
    EXPECT_EQ(form.Timetable().CellEditor(), nullptr) << "Return stores the cell";
    EXPECT_EQ(form.Timetable().CellText(0, 0), "00:00:10.00");
    EXPECT_EQ(form.Timetable().CellText(0, 1), second.toStdString());

    // Insert, Delete, Apply: the last is pressed with the space bar.
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Tab);
    auto* apply = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(apply, nullptr);
    ASSERT_EQ(apply->text(), "Apply");
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return doc->Intervals().size() == 1u; }));
    const CInterval& unit = *doc->Intervals().front();
    EXPECT_EQ(unit.m_nChannel, 1);
    EXPECT_EQ(unit.m_nStart, 10'000);
    EXPECT_EQ(unit.m_nStop, 30'000);
    EXPECT_EQ(unit.Drug(), "Ringer B");

    // To the View and back.
    CExperimentWindow* view = app->Frame(CApplication::ViewWindow);
    CExperimentWindow* setup = app->Frame(CApplication::SetupWindow);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(setup->isAncestorOf(QApplication::focusWidget()));

    // On-line mode in the Mode Setup dialog: the next mode down, then Return.
    CWhenModal<CModeSetupDialog> chooseOnline([](CModeSetupDialog* dialog) {
        ASSERT_TRUE(HasTheKeys(dialog));
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);
    });
    Press(Qt::Key_F3);
    ASSERT_TRUE(chooseOnline.Acted());
    ASSERT_EQ(run->Mode(), MODE_ONLINE);
    // The window manager hands the keys back to the main window (the
    // offscreen platform has none to do it).
    Frame().activateWindow();
    ASSERT_TRUE(HasTheKeys(&Frame()));

    // F8 runs; F10 stops it a few ticks on.
    ASSERT_TRUE(WaitUntil([&] { return run->IsReady(); }, 10'000));
    const int runsBefore = RunsBegun();
    Press(Qt::Key_F8);
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().State() == RunState::Running; }));
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().ReadRunTicks().count >= 5; }));
    Press(Qt::Key_F10);
    ASSERT_TRUE(WaitUntil([&] { return Frame().Core().Engine().IsIdle(); }, 5'000));
    EXPECT_EQ(RunsBegun(), runsBefore + 1);

    // The first save asks for a name; typed, and Return.
    const std::filesystem::path saved = temp / "typed.kdx";
    CWhenModal<QFileDialog> typeName([&](QFileDialog* dialog) {
        ASSERT_TRUE(HasTheKeys(dialog));
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(name, nullptr) << "the file name field has the keys";
        name->selectAll();
        Type(QString::fromStdString(saved.string()));
        Press(Qt::Key_Return);
    });
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(typeName.Acted());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(saved); }));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(Frame().isWindowModified());
}

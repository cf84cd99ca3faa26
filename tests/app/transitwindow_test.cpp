#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include "app/commandids.h"
#include "app/rigdialog.h"
#include "app/rigsettings.h"
#include "apptestfixture.h"
#include "device/reports.h"
#include "run/runengine.h"
#include "whenmodal.h"

namespace {

class TransitWindowTest : public AppTest {
protected:
    // The rig stored before the program starts, as the Rig dialog keeps it.
    void StoreRig(std::array<double, 8> delaySeconds, bool compensate) {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        TransitSettings stored;
        stored.rig = *RigFromDelays(delaySeconds, 0, std::nullopt).value;
        stored.compensate = compensate;
        WriteRigSettings(settings, stored);
    }
    QString TransitPane() {
        for (QLabel* label : Frame().statusBar()->findChildren<QLabel*>()) {
            if (label->text().startsWith("Transit")) return label->isVisible() ? label->text() : "(hidden)";
        }
        return {};
    }
    // The valve states the controller received, in order.
    std::vector<std::string> States() {
        std::vector<std::string> states;
        for (const std::string& report : Sent()) {
            if (report.rfind("0080cc", 0) == 0) states.push_back(report.substr(6));
        }
        return states;
    }
};

}  // namespace

// The toggle is kept in the settings, reaches the experiment, is said in the
// status bar, and a run with it follows the rig: channel 2's interval at 0 is
// its valve's at 0 (its 0.4 s delay is the pre-roll), channel 5's opens 0.2 s
// before its interval, on the run's clock at 0.2 + 0.4 - 0.2 s.
TEST_F(TransitWindowTest, CompensationIsKeptShownAndRunWith) {
    StoreRig({0, 0.4, 0, 0, 0.2, 0, 0, 0}, false);
    Start();
    CExperimentDocument& doc = ReadyExperiment(1'000, {{1, 0, 400}, {4, 200, 1'000}});
    CExperimentRun& run = *Frame().Core().Run();
    EXPECT_EQ(doc.Transit().rig.delayMs[1], 400) << "the experiment took the stored rig";
    EXPECT_FALSE(doc.Transit().compensate);
    Frame().UpdateCommandUI();
    EXPECT_FALSE(Frame().Action(Command::kCompensate)->isChecked());
    EXPECT_EQ(TransitPane(), "");

    Frame().Action(Command::kCompensate)->trigger();
    EXPECT_TRUE(doc.Transit().compensate);
    EXPECT_TRUE(Frame().Action(Command::kCompensate)->isChecked());
    EXPECT_EQ(TransitPane(), "Transit delay compensated: pre-roll 0.40 s");
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Rig/Compensate").toString(), "true");
    EXPECT_FALSE(doc.IsModified()) << "the rig is not the experiment's";

    Frame().Action(Command::kModeOnline)->trigger();
    QTest::keyClick(&Frame(), Qt::Key_F8);
    ASSERT_FALSE(run.IsIdle());
    Frame().UpdateCommandUI();
    EXPECT_FALSE(Frame().Action(Command::kCompensate)->isEnabled()) << "not during a run";
    EXPECT_FALSE(Frame().Action(Command::kRig)->isEnabled());
    EXPECT_EQ(Frame().Core().Engine().PreRoll().ms, 400);
    ASSERT_TRUE(WaitUntil([&] { return run.IsIdle() && !run.HasWorker(); }));
    EXPECT_TRUE(WaitUntil([&] { return States().size() >= 4; }));
    // Channel 2's valve is open from the pre-roll's start: the run starts with it.
    EXPECT_EQ(States(), (std::vector<std::string>{"02", "02", "10", "00"}));
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Run finished at 00:00:01") << "the experiment's own time";

    app.reset();
    Start();
    EXPECT_TRUE(Frame().Action(Command::kCompensate)->isChecked()) << "kept across a restart";
}

// Operation > Rig... opens on the rig in force, and OK hands the new one to
// the open experiment and keeps it; Cancel changes nothing.
TEST_F(TransitWindowTest, TheRigDialogChangesTheExperimentsRig) {
    StoreRig({1, 0, 0, 0, 0, 0, 0, 0}, false);
    Start();
    CExperimentDocument& doc = ReadyExperiment(1'000, {{0, 0, 400}});
    for (const bool ok : {false, true}) {
        double openedOn = -1;
        CWhenModal<CRigDialog> answer([&](CRigDialog* dialog) {
            auto* delay = dialog->findChild<QDoubleSpinBox*>("delay1");
            openedOn = delay->value();
            delay->setValue(2.5);
            QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
            QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        Frame().Action(Command::kRig)->trigger();
        ASSERT_TRUE(answer.Acted());
        EXPECT_EQ(openedOn, 1.0);
        EXPECT_EQ(doc.Transit().rig.delayMs[0], ok ? 2'500 : 1'000) << ok;
    }
    EXPECT_EQ(ReadRigSettings(QSettings(SettingsFile(), QSettings::IniFormat)).rig.delayMs[0], 2'500);
}

/*
 * Checks the emulator's panel against the device state behind it, in both directions: changes in
 * the emulator must show on the panel, and clicks and turns on the panel must reach the emulator.
 * The first fixture builds an emulator, a host connection and a panel of its own and sends output
 * reports by hand. The second starts the whole program and checks that its mode and runs follow
 * the panel. Lamps are judged by their drawn pixels, and since the panel catches up with the
 * emulator a little later, those checks wait for the expected picture.
 */
#include "app/emulatorpanel.h"

#include <QDial>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/commandids.h"
#include "apptestfixture.h"
#include "device/reports.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "timeline/timelineview.h"

namespace {

// The valves whose lamps are drawn lit, as a bit mask (valve 1 is bit 0),
// read from the colour at each lamp's centre.
int LitValves(const CEmulatorPanel& panel) {
    int lit = 0;
    for (int i = 0; i < CEmulatorPanel::kValves; ++i) {
        const auto* lamp = panel.findChild<QLabel*>(QStringLiteral("valve%1").arg(i + 1));
        // No mask of valves equals -1, so a missing lamp fails the comparison in the caller.
        if (!lamp) return -1;
        const QImage image = lamp->pixmap().toImage();
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // Both limits are needed: a white or light grey lamp is bright in green too, but its red
        // is too high to count as lit.
        if (centre.green() > 150 && centre.red() < 100) lit |= 1 << i;
    }
    return lit;
}

QPushButton* Button(const CEmulatorPanel& panel, const char* name) {
    return panel.findChild<QPushButton*>(QString::fromUtf8(name));
}

// The panel on an emulator of its own, which the test drives as the host would.
class EmulatorPanelTest : public ::testing::Test {
protected:
    void SetState(std::uint8_t valves) {
        for (const Report& r : {OutputPrefixReport(), OutputStateReport(valves)}) {
            // Each report is padded with zeros to the full output length of the emulator's
            // configuration, and the prefix report goes out before the state report.
            std::vector<std::uint8_t> report(std::size_t(emulator.Config().outputLength), 0);
            std::copy(r.begin(), r.end(), report.begin());
            ASSERT_TRUE(emulator.ReceiveOutputReport(host, report.data(), report.size()));
        }
    }

    // The order of these members matters: the connection and the panel are made from the emulator,
    // so it must be built first and destroyed last.
    CVantorEmulator emulator{EmulatorConfig{}};
    std::shared_ptr<CEmulatorConnection> host = emulator.Connect();
    CEmulatorPanel panel{emulator};
};

TEST_F(EmulatorPanelTest, LampsAreLitForExactlyTheOpenValves) {
    ASSERT_TRUE(host);
    EXPECT_EQ(LitValves(panel), 0) << "all valves start closed";
    // The masks cover single valves, mixtures, all and none. 0x5A, for example, is bits 1, 3, 4
    // and 6, so valves 2, 4, 5 and 7. The closing 0x00 checks that lamps go out again.
    for (const std::uint8_t valves : {0x01, 0x12, 0x80, 0xFF, 0x5A, 0x00}) {
        SetState(valves);
        EXPECT_TRUE(WaitUntil([&] { return LitValves(panel) == valves; }))
            << "state " << int(valves) << ", lamps show " << LitValves(panel);
    }
}

TEST_F(EmulatorPanelTest, UnplugDropsTheHostAndPlugLetsItBackIn) {
    EXPECT_FALSE(Button(panel, "plug")->isEnabled());
    QTest::mouseClick(Button(panel, "unplug"), Qt::LeftButton);
    EXPECT_FALSE(emulator.GetState().plugged);
    // The connection opened before the unplugging is refused as well, not only new ones.
    EXPECT_FALSE(emulator.ReceiveOutputReport(host, std::vector<std::uint8_t>(65).data(), 65));
    EXPECT_EQ(emulator.Connect(), nullptr);
    EXPECT_FALSE(Button(panel, "unplug")->isEnabled());
    EXPECT_FALSE(Button(panel, "run")->isEnabled()) << "a press reaches no host";

    QTest::mouseClick(Button(panel, "plug"), Qt::LeftButton);
    EXPECT_TRUE(emulator.GetState().plugged);
    EXPECT_NE(emulator.Connect(), nullptr);
    EXPECT_TRUE(Button(panel, "run")->isEnabled());
    EXPECT_FALSE(Button(panel, "plug")->isEnabled());
}

TEST_F(EmulatorPanelTest, SelectorSetElsewhereMovesTheKnob) {
    auto* knob = panel.findChild<QDial*>("selector");
    EXPECT_EQ(knob->value(), EmulatorConfig{}.selectorCode);
    emulator.SetSelector(2);
    EXPECT_TRUE(WaitUntil([&] { return knob->value() == 2; }));
    EXPECT_EQ(panel.findChild<QLabel*>("selectorName")->text(), "2  TTL");
    EXPECT_EQ(emulator.GetState().selectorCode, 2) << "following the emulator does not turn it";
}

// The panel in the program's window, on the program's own emulator.
class EmulatorPanelAppTest : public AppTest {
protected:
    CEmulatorPanel& Panel() {
        auto* panel = Frame().findChild<CEmulatorPanel*>();
        // EXPECT, because ASSERT cannot be used in a function that returns a reference.
        EXPECT_NE(panel, nullptr);
        return *panel;
    }
    QDial& Selector() { return *Panel().findChild<QDial*>("selector"); }
    void TurnTo(int code, int mode) {
        // Setting the dial's value emits the same signal as a turn by hand. The emulator has the
        // new code at once, while the program's mode is given time to follow.
        Selector().setValue(code);
        EXPECT_EQ(Emulator().GetState().selectorCode, code);
        EXPECT_TRUE(WaitUntil([&] { return Frame().Core().Run()->Mode() == mode; }, 10'000)) << "selector " << code;
    }
};

TEST_F(EmulatorPanelAppTest, DockedInTheWindowAndFollowsAnOnlineRun) {
    Start();
    EXPECT_EQ(Frame().dockWidgetArea(&Panel()), Qt::RightDockWidgetArea);
    EXPECT_EQ(Panel().windowTitle(), "Vantor-4 (emulated)");
    // Channels count from 0 here, so the run opens bit 1 from 0 to 2 s and bit 4 from 1 to 4 s:
    // the lamps go through 0x02, 0x12 and 0x10, then 0x00 at the end.
    ReadyExperiment(4'000, {{1, 0, 2'000}, {4, 1'000, 4'000}});
    CExperimentRun& run = *Frame().Core().Run();
    TurnTo(4, MODE_ONLINE);
    QTest::keyClick(&Frame(), Qt::Key_F8);
    ASSERT_TRUE(!run.IsIdle());
    // Each state holds for a second at least: the lamps show every one in turn.
    for (const int valves : {0x02, 0x12, 0x10, 0x00}) {
        EXPECT_TRUE(WaitUntil([&] { return LitValves(Panel()) == valves; }, 6'000))
            << "state " << valves << ", lamps show " << LitValves(Panel());
    }
}

TEST_F(EmulatorPanelAppTest, TurningTheSelectorChangesTheProgramsMode) {
    Start();
    ReadyExperiment(60'000, {{0, 0, 30'000}});
    const std::vector<std::pair<int, int>> positions = {
        {4, MODE_ONLINE}, {2, MODE_TTL}, {3, MODE_OFFLINE}, {1, MODE_HOSTMANUAL}, {5, MODE_MANUAL}};
    // Neighbours in the list have different modes, so a wait cannot be met by the mode left over
    // from the turn before.
    for (const auto& [code, mode] : positions) TurnTo(code, mode);
}

TEST_F(EmulatorPanelAppTest, OnePressOfRunStartsOneRun) {
    Start();
    // The experiment is far longer than the test, so the run cannot end by itself while the begun
    // runs are counted.
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    TurnTo(4, MODE_ONLINE);
    QTest::mouseClick(Button(Panel(), "run"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !run.IsIdle(); }));
    LetPollsPass(10);
    EXPECT_EQ(RunsBegun(), 1) << "several polls later there is still the one run";
    QTest::keyClick(&Frame(), Qt::Key_F10);
    // The test ends only after the stopped run's worker is gone.
    EXPECT_TRUE(WaitUntil([&] { return !run.HasWorker(); }));
}

}  // namespace

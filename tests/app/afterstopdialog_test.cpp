/*
 * Drives the After Stop dialog with simulated clicks and keys, then follows the same choice
 * through the running program and its settings file. The first three tests build the dialog from a
 * StopState and compare its widgets and what Choice() gives back. The later tests start the whole
 * program: the choice reaches the engine from the menu entry or from the stored text, and trouble
 * with the settings shows as a notice or a message. A dialog blocks while it is open, so its
 * clicks are handed to a CWhenModal object beforehand.
 */
#include "app/afterstopdialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/noticebar.h"
#include "apptestfixture.h"
#include "whenmodal.h"

namespace {

// The radio buttons in their order: leave, close all, open only channel.
QList<QRadioButton*> KindButtons(const QDialog& dialog) { return dialog.findChildren<QRadioButton*>(); }

// Found by type alone, which holds while the dialog has a single spin box.
QSpinBox* Channel(const QDialog& dialog) { return dialog.findChild<QSpinBox*>(); }

QPushButton* Button(const QDialog& dialog, QDialogButtonBox::StandardButton which) {
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

// A click on a radio button's indicator (the widget's middle may lie beyond its text).
void ClickIndicator(QAbstractButton* button) {
    // The left end of the button at half its height: x = 6 falls on the indicator however wide the
    // layout makes the widget.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

TEST(AfterStopDialogTest, CaptionAndTextsAreExact) {
    CAfterStopDialog dialog(StopState::Leave());
    EXPECT_EQ(dialog.windowTitle(), "After Stop");
    ASSERT_NE(dialog.findChild<QGroupBox*>(), nullptr);
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), "Valves after Stop");
    QStringList kinds;
    for (const QRadioButton* button : KindButtons(dialog)) kinds << button->text();
    EXPECT_EQ(kinds, (QStringList{"leave the valves as they are", "close all valves", "open only channel"}));
    EXPECT_EQ(Channel(dialog)->minimum(), 1);
    EXPECT_EQ(Channel(dialog)->maximum(), 8);
    EXPECT_EQ(Button(dialog, QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(Button(dialog, QDialogButtonBox::Cancel)->text(), "Cancel");
}

TEST(AfterStopDialogTest, OpensOnTheStateAndGivesItBackUnchanged) {
    // The two kinds without a channel, then both ends of the channel range and one value between
    // them.
    const StopState states[] = {StopState::Leave(), StopState::CloseAll(), StopState::OpenChannel(1),
                                StopState::OpenChannel(5), StopState::OpenChannel(8)};
    for (const StopState& state : states) {
        SCOPED_TRACE(FormatStopState(state));
        CAfterStopDialog dialog(state);
        const QList<QRadioButton*> buttons = KindButtons(dialog);
        // Stops here on a wrong count, because buttons are picked by position from now on.
        ASSERT_EQ(buttons.size(), 3);
        // Ties the order of the radio buttons to the numeric values of StopState::Kind: changing
        // one order means changing the other.
        for (int k = 0; k < buttons.size(); ++k) {
            EXPECT_EQ(buttons[k]->isChecked(), k == static_cast<int>(state.kind)) << k;
        }
        const bool openChannel = state.kind == StopState::Kind::OpenChannel;
        EXPECT_EQ(Channel(dialog)->isEnabled(), openChannel);
        // A state without a channel still puts 1 in the disabled box, the channel offered if the
        // user then picks "open only channel".
        EXPECT_EQ(Channel(dialog)->value(), openChannel ? state.channel : 1);
        EXPECT_EQ(dialog.Choice(), state);
    }
}

// Answered by clicking and typing, as the user would: the channel box takes
// keys only while "open only channel" is chosen.
TEST(AfterStopDialogTest, ClickedChoiceIsReturnedOnOkOnly) {
    struct Case {
        StopState openedOn;
        int click;    // the radio button clicked, -1 for none
        int upKeys;   // presses of Up in the channel box after the click
        bool ok;
        StopState expected;  // the choice after OK
    };
    // Opened on leave, the box holds 1 and three Ups make 4. Opened on channel 6, five Ups would
    // make 11 but stop at the maximum, 8. With another kind chosen the box is disabled and the Ups
    // change nothing. The last row ends in Cancel, so its expected value is not compared.
    const Case cases[] = {
        {StopState::Leave(), 2, 3, true, StopState::OpenChannel(4)},
        {StopState::Leave(), 1, 3, true, StopState::CloseAll()},
        {StopState::OpenChannel(6), 0, 0, true, StopState::Leave()},
        {StopState::OpenChannel(6), -1, 5, true, StopState::OpenChannel(8)},
        {StopState::CloseAll(), 2, 0, true, StopState::OpenChannel(1)},
        {StopState::CloseAll(), -1, 2, true, StopState::CloseAll()},
        {StopState::CloseAll(), 2, 2, false, StopState::CloseAll()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opened on " << FormatStopState(c.openedOn) << ", click " << c.click
                                        << ", Up x" << c.upKeys << (c.ok ? ", OK" : ", Cancel"));
        CAfterStopDialog dialog(c.openedOn);
        // Must exist before exec(), which returns only once the dialog is closed; the callback
        // itself closes it with OK or Cancel.
        CWhenModal<CAfterStopDialog> answer([&c](CAfterStopDialog* shown) {
            const QList<QRadioButton*> buttons = KindButtons(*shown);
            if (c.click >= 0) ClickIndicator(buttons[c.click]);
            EXPECT_EQ(Channel(*shown)->isEnabled(), buttons[2]->isChecked());
            for (int i = 0; i < c.upKeys; ++i) QTest::keyClick(Channel(*shown), Qt::Key_Up);
            QTest::mouseClick(Button(*shown, c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        const int result = dialog.exec();
        // Makes sure the callback ran, since its expectations would otherwise go unchecked without
        // a failure.
        EXPECT_TRUE(answer.Acted());
        EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
        if (c.ok) {
            EXPECT_EQ(dialog.Choice(), c.expected);
        }
    }
}

}  // namespace

namespace {

// Goes through the menu entry rather than the dialog class, so that handing the choice to the
// engine and storing it are tested too.
class AfterStopSettingsTest : public AppTest {
protected:
    // Chooses "close all valves" through the menu entry and OK.
    void ChooseCloseAll() {
        CWhenModal<CAfterStopDialog> answer([](CAfterStopDialog* shown) {
            ClickIndicator(KindButtons(*shown)[1]);
            QTest::mouseClick(Button(*shown, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        Frame().Action(Command::kAfterStop)->trigger();
        EXPECT_TRUE(answer.Acted());
    }
};

}  // namespace

// A settings file that cannot be written (here a folder stands in its
// place) is said once, whichever write finds it first; the choice still
// holds while the program runs.
TEST_F(AfterStopSettingsTest, ASettingsWriteThatFailsIsToldOnce) {
    // Made before Start(), so the program meets the obstacle from its first write on. A folder
    // cannot be opened as a file for writing, whatever rights the user has.
    std::filesystem::create_directory(temp / "settings.ini");
    Start();
    // Starting must not report anything yet, which shows that the notice below comes from the
    // Save.
    ASSERT_TRUE(Frame().Notice().Text().isEmpty());
    Frame().Action(Command::kFileNew)->trigger();
    ui.saveAnswers = {(temp / "a.kdx").string()};
    Frame().Action(Command::kFileSave)->trigger();  // the recent files are written
    const std::string told = "The settings cannot be saved: " + (temp / "settings.ini").string() +
                             " cannot be written.\nThe After Stop choice and the recent experiments "
                             "hold only until the program ends.";
    EXPECT_EQ(Frame().Notice().Text().toStdString(), told);
    // Clears the first notice; its text would otherwise still stand there and hide whether a
    // second one came.
    Frame().Notice().Dismiss();
    ChooseCloseAll();
    EXPECT_EQ(Frame().Core().Engine().GetStopState(), StopState::CloseAll());
    EXPECT_TRUE(Frame().Notice().Text().isEmpty()) << "told once";
    // The message text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
}

// A stored choice that cannot be read is said when the program starts (the
// valves are then left as they are); a readable one or none says nothing.
TEST_F(AfterStopSettingsTest, AStoredChoiceThatCannotBeReadIsToldAtStartUp) {
    // Channel 8 is the highest accepted and 9 is one too many. A text that cannot be read falls
    // back to Leave(), as a missing one does, but with a message.
    const struct {
        std::optional<QString> stored;
        StopState used;
        bool told;
    } cases[] = {
        {std::nullopt, StopState::Leave(), false},
        {"channel:8", StopState::OpenChannel(8), false},
        {"close all", StopState::Leave(), true},
        {"channel:9", StopState::Leave(), true},
        {"", StopState::Leave(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->toStdString() : "none");
        {
            // Destroyed at the end of this block, which writes the file out before the program
            // starts and reads it.
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            if (c.stored) {
                settings.setValue("Settings/AfterStop", *c.stored);
            } else {
                // The cases share one settings file, so a text left by another case has to go for
                // "none" to be true.
                settings.remove("Settings/AfterStop");
            }
        }
        // The scripted dialogs outlive each start of the program, and the count below must cover
        // this start alone.
        ui.messages.clear();
        Start();
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame().Core().Engine().GetStopState(), c.used);
        ASSERT_EQ(ui.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(ui.messages[0].text, "The stored choice of what the valves do after a stop (\"" +
                                               c.stored->toStdString() +
                                               "\") cannot be read.\nThe valves are left as they are after a "
                                               "stop until it is chosen again under Operation > After Stop.");
        }
        // Ends the program before the file is read, so that anything written on exit is seen too.
        app.reset();
        EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Settings/AfterStop").toString(),
                  c.stored.value_or(QString())) << "the stored text is kept";
    }
}

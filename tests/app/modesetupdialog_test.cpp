/*
 * Checks the mode setup dialog in two ways: built directly, for its texts and opening state, and
 * opened modally through CQtUiServices, for what a user's clicks and keys bring back. The radio
 * buttons are addressed by position, and that position is also the mode number. In the modal tests
 * the CWhenModal object must exist before ModeSetupDialog is called, since that call returns only
 * after the dialog has been answered.
 */
#include "app/modesetupdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/qtuiservices.h"
#include "qtwait.h"
#include "whenmodal.h"

namespace {

// The dialog's radio buttons in their order (the mode each selects).
QList<QRadioButton*> ModeButtons(const QDialog& dialog) {
    // The tests use a button's index in this list as its mode, so the order in which the dialog
    // creates its buttons matters.
    return dialog.findChildren<QRadioButton*>();
}

// A click on a check or radio button's indicator (the widget's middle may
// lie beyond its text, where a click does nothing).
void ClickIndicator(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

QPushButton* Button(const QDialog& dialog, QDialogButtonBox::StandardButton which) {
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

TEST(ModeSetupDialogTest, CaptionAndTextsAreExact) {
    CModeSetupDialog dialog(0, true);
    EXPECT_EQ(dialog.windowTitle(), "Mode Setup");
    QStringList groups;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) groups << group->title();
    EXPECT_EQ(groups, (QStringList{"Function Select", "Time Setup"}));
    QStringList modes;
    for (const QRadioButton* button : ModeButtons(dialog)) modes << button->text();
    EXPECT_EQ(modes, (QStringList{"Manual Mode", "On-line Mode", "Off-line Mode", "Master Manual Mode"}));
    EXPECT_EQ(dialog.findChild<QCheckBox*>()->text(), "default");
    EXPECT_EQ(Button(dialog, QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(Button(dialog, QDialogButtonBox::Cancel)->text(), "Cancel");
}

TEST(ModeSetupDialogTest, OpensOnTheModeWithItsButtonCheckedAndNoneForTtlOrNoMode) {
    // Modes 0 to 3 have a button each; 4 and -1 have none, so the comparison m == mode is false
    // for all the buttons and the dialog must open with nothing checked.
    for (int mode : {0, 1, 2, 3, 4, -1}) {
        for (bool defaultTime : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", default " << defaultTime);
            CModeSetupDialog dialog(mode, defaultTime);
            const QList<QRadioButton*> buttons = ModeButtons(dialog);
            for (int m = 0; m < buttons.size(); ++m) EXPECT_EQ(buttons[m]->isChecked(), m == mode) << m;
            EXPECT_EQ(dialog.findChild<QCheckBox*>()->isChecked(), defaultTime);
            const ModeSetupChoice choice = dialog.Choice();
            // Mode 4 does not survive the dialog: with no button checked the choice reads -1, the
            // same as when it was opened without a mode.
            EXPECT_EQ(choice.mode, mode == 4 ? -1 : mode);
            EXPECT_EQ(choice.defaultTime, defaultTime);
        }
    }
}

// Through the window's UiServices, as the document asks it: the dialog is
// answered by clicking, as the user would.
TEST(ModeSetupDialogTest, OkReturnsTheClickedChoiceAndCancelNothing) {
    struct Case {
        int openedOn;
        bool defaultTime;
        int click;  // the radio button clicked, -1 for none
        bool toggleDefault;
        bool ok;
        // Empty stands for Cancel. That is not the same as -1, which is the answer to OK with no
        // button checked.
        std::optional<int> expectedMode;
    };
    // In the second case the dialog opens on 4 with nothing checked, button 3 is clicked and the
    // ticked default box is cleared, so OK gives mode 3 with defaultTime false.
    const Case cases[] = {
        {0, true, 2, false, true, 2},   {4, true, 3, true, true, 3},    {-1, false, 0, true, true, 0},
        {1, true, 1, false, true, 1},   {4, false, -1, false, true, -1}, {-1, true, -1, true, true, -1},
        {2, true, 0, true, false, {}},  {4, true, 1, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opened on " << c.openedOn << ", click " << c.click
                                        << (c.ok ? ", OK" : ", Cancel"));
        CQtUiServices ui;
        CWhenModal<CModeSetupDialog> answer([&c](CModeSetupDialog* dialog) {
            if (c.click >= 0) ClickIndicator(ModeButtons(*dialog)[c.click]);
            if (c.toggleDefault) ClickIndicator(dialog->findChild<QCheckBox*>());
            QTest::mouseClick(Button(*dialog, c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        const std::optional<ModeSetupChoice> choice = ui.ModeSetupDialog(c.openedOn, c.defaultTime);
        EXPECT_TRUE(answer.Acted());
        ASSERT_EQ(choice.has_value(), c.expectedMode.has_value());
        if (choice) {
            EXPECT_EQ(choice->mode, *c.expectedMode);
            // The inequality works as an exclusive or: a toggled box ends opposite to how it
            // opened, an untouched one stays as it was.
            EXPECT_EQ(choice->defaultTime, c.defaultTime != c.toggleDefault);
        }
    }
}

// By keys: the mode in force has the keys when the dialog opens, the arrow
// keys choose another and Return is OK.
TEST(ModeSetupDialogTest, TheArrowKeysChooseAModeAndReturnTakesIt) {
    struct Case {
        int openedOn;
        Qt::Key key;
        int expectedMode;
    };
    // Both cases end on mode 1, reached from above with Down and from below with Up.
    for (const Case& c : {Case{0, Qt::Key_Down, 1}, Case{2, Qt::Key_Up, 1}}) {
        SCOPED_TRACE(testing::Message() << "opened on " << c.openedOn);
        CQtUiServices ui;
        CWhenModal<CModeSetupDialog> answer([&c](CModeSetupDialog* dialog) {
            // A widget holds the keyboard focus only in the active window, so the focus is looked
            // at after the dialog has become active.
            ASSERT_TRUE(WaitUntil([dialog] { return QApplication::activeWindow() == dialog; }));
            ASSERT_EQ(QApplication::focusWidget(), ModeButtons(*dialog)[c.openedOn]);
            QTest::keyClick(QApplication::focusWidget(), c.key);
            // A radio button does not use Return itself, so the key passes on to the dialog and
            // presses its default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        const std::optional<ModeSetupChoice> choice = ui.ModeSetupDialog(c.openedOn, true);
        EXPECT_TRUE(answer.Acted());
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->mode, c.expectedMode);
    }
}

}  // namespace

/*
 * Drives a four-field time control with simulated keys and mouse events and checks the texts,
 * focus, messages and pixels that result. The fixture puts the control between a line edit and a
 * default button, so that focus leaving in either direction has somewhere to land. Tests set a
 * time through the control's setters or type it at whichever widget has the focus, then read it
 * back from the fields or the getters. Messages and beeps end up in a scripted services object,
 * where the tests count them.
 */
#include "setup/timeentry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "qtwait.h"
#include "scripteduiservices.h"

namespace {

// Looked up again on every call, because a completed field hands the focus on between two
// keystrokes.
QWidget* Focus() { return QApplication::focusWidget(); }

// A time control between a line edit and a default button, in an active window.
class TimeCtrlTest : public ::testing::Test {
protected:
    // The three widgets are created in the order they stand in: Qt's default tab order follows
    // creation, and the Tab test relies on it.
    void SetUp() override {
        auto* layout = new QHBoxLayout(&window);
        before = new QLineEdit(&window);
        ctrl = new CTimeEntry(ui, &window);
        after = new QPushButton(QStringLiteral("OK"), &window);
        after->setDefault(true);
        ctrl->setFixedSize(160, 26);
        layout->addWidget(before);
        layout->addWidget(ctrl);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        // Without an active window there is no focus widget, so the focus checks would mean
        // nothing. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    CTimeEntryField& Field(int i) { return ctrl->Field(i); }
    // Joins the raw field texts with spaces, so a missing leading zero shows: "1 2 30 4" is not
    // "01 02 30 04".
    QString Texts() const {
        QStringList texts;
        for (int i = 0; i < kTimeFieldCount; ++i) texts << ctrl->Field(i).text();
        return texts.join(' ');
    }
    // Keys typed where the focus is, as the user types them.
    void Type(const char* keys) {
        // The focus is asked for per character, so digits run on from field to field: after "12"
        // has filled the hours, the "3" goes to the minutes.
        for (const char* c = keys; *c; ++c) QTest::keyClick(Focus(), *c);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Focus(), key, modifiers);
    }
    // An empty field does not count as selected; its empty selection would otherwise equal its
    // empty text.
    bool Selected(const CTimeEntryField& field) const {
        return !field.text().isEmpty() && field.selectedText() == field.text();
    }

    // Declared before the window: members are destroyed in reverse order, so the control that was
    // given this object is gone before it is.
    ScriptedUiServices ui;
    QWidget window;
    // These three are children of the window, which deletes them; the fixture only points at them.
    QLineEdit* before = nullptr;
    CTimeEntry* ctrl = nullptr;
    QPushButton* after = nullptr;
};

TEST_F(TimeCtrlTest, SetTimeShowsTheFourFieldsAndGetTimeReadsThemBack) {
    // The display counts hundredths. 86'399'990 ms is one hundredth short of 24 hours, the last
    // time that fits, and 1'005 ms is 100.5 hundredths, shown as 101, that is 1 second and 01.
    const std::pair<int, const char*> cases[] = {
        {0, "00 00 00 00"},
        {86'399'990, "23 59 59 99"},
        {1'005, "00 00 01 01"},  // 5 ms rounds up
        {1'004, "00 00 01 00"},
    };
    for (const auto& [ms, shown] : cases) {
        ctrl->SetTime(ms);
        EXPECT_EQ(Texts(), shown) << ms;
    }
    ctrl->SetTime(86'399'990);
    EXPECT_EQ(ctrl->GetTime(), 86'399'990);
    EXPECT_EQ(ctrl->GetTimeText(), "23:59:59.99");

    ctrl->SetTimeText("01:02:03.45");
    EXPECT_EQ(Texts(), "01 02 03 45");
    // 3'600'000 for the hour, 120'000 for two minutes, 3'000 for three seconds and 450 for 45
    // hundredths.
    EXPECT_EQ(ctrl->GetTime(), 3'723'450);
}

TEST_F(TimeCtrlTest, OutOfRangeHoursShowTheMessageAndKeepTheFocus) {
    ctrl->SetTimeText("");
    ctrl->FocusFirstField();
    // The second digit completes the field and sets off the range check. As 25 is over 23, the
    // focus stays and the text is selected, ready to be typed over.
    Type("25");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Hour not between 0 and 23");
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(Focus(), &Field(0));
    EXPECT_TRUE(Selected(Field(0)));
}

TEST_F(TimeCtrlTest, CompletedFieldsMoveTheFocusOn) {
    ctrl->SetTimeText("");
    ctrl->FocusFirstField();
    Type("12");
    EXPECT_EQ(Focus(), &Field(1));
    EXPECT_EQ(Field(0).text(), "12");
    Type("34");
    Type("56");
    EXPECT_EQ(Focus(), &Field(3));
    Type("78");  // the hundredths wrap round to the hours
    EXPECT_EQ(Focus(), &Field(0));
    EXPECT_TRUE(Selected(Field(0)));
    EXPECT_EQ(ctrl->GetTimeText(), "12:34:56.78");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TimeCtrlTest, CharacterRules) {
    struct Case {
        const char* typed;
        const char* hours;  // the hours field afterwards
        int focus;          // the field that has the focus afterwards
        int beeps;
        int messages;
    };
    // In the last case the second 9 completes the hours and brings up the one message. The space
    // then moves the focus on without a check, and the field losing the focus turns 99 into 23
    // without a second message.
    const Case cases[] = {
        {"a", "", 0, 1, 0},  // refused
        {"1a", "1", 0, 1, 0},
        {"9.", "09", 1, 0, 0},  // "." moves on unchecked; the field pads itself as it goes
        {"9 ", "09", 1, 0, 0},
        {"99 ", "23", 1, 0, 1},  // refused on completion; the space then moves on unchecked
    };
    for (const Case& c : cases) {
        // The services object is shared by all the cases, so its records are emptied before each
        // one; the counts below would otherwise add up.
        ui.calls.clear();
        ui.messages.clear();
        ctrl->SetTimeText("");
        ctrl->FocusFirstField();
        Type(c.typed);
        EXPECT_EQ(Field(0).text(), c.hours) << c.typed;
        EXPECT_EQ(Focus(), &Field(c.focus)) << c.typed;
        EXPECT_EQ(int(std::count(ui.calls.begin(), ui.calls.end(), "beep")), c.beeps) << c.typed;
        EXPECT_EQ(int(ui.messages.size()), c.messages) << c.typed;
    }
}

TEST_F(TimeCtrlTest, WithoutValidationOutOfRangeAdvancesAndIsClampedOnFocusLoss) {
    // Uses the same services object as the fixture's control, so a message from either would show
    // up in the check below.
    auto* loose = new CTimeEntry(ui, &window, CTimeEntry::kNoValidate);
    window.layout()->addWidget(loose);
    loose->setFixedSize(160, 26);
    // A child added to a window that is already visible starts hidden and could not take the focus
    // yet.
    loose->show();
    loose->SetTimeText("");
    loose->FocusFirstField();
    Type("99");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Focus(), &loose->Field(1));
    EXPECT_EQ(loose->Field(0).text(), "23");  // it lost the focus on the way
}

// The keys go where the user points: a click elsewhere takes the focus
// there at once, and a single click on a field gives it the focus with its
// text selected, so that what is typed replaces it.
TEST_F(TimeCtrlTest, AClickGivesTheFocusToTheFieldOrControlClicked) {
    // Five minutes puts "05" in the minutes field, so there is text for the click to select and
    // for "07" to replace.
    ctrl->SetTime(5 * 60'000);
    ctrl->FocusFirstField();
    QTest::mouseClick(before, Qt::LeftButton);
    EXPECT_EQ(Focus(), before) << "the field lets the focus go the first time";

    QTest::mouseClick(&Field(1), Qt::LeftButton, {}, Field(1).rect().center());
    ASSERT_EQ(Focus(), &Field(1));
    EXPECT_TRUE(Selected(Field(1)));
    Type("07");
    EXPECT_EQ(ctrl->GetTimeText(), "00:07:00.00");
    EXPECT_TRUE(before->text().isEmpty());
    EXPECT_EQ(Focus(), &Field(2)) << "the completed field moves on";

    QTest::mouseClick(before, Qt::LeftButton);
    EXPECT_EQ(Focus(), before);
}

TEST_F(TimeCtrlTest, FocusLossIsToldQueuedWithTheClampedValue) {
    std::vector<std::pair<int, int>> told;  // field, time read when told
    // The time is read inside the handler, which shows what a receiver finds at that moment: the
    // hours already brought down from 30 to 23, that is 82'800'000 ms.
    QObject::connect(ctrl, &CTimeEntry::FieldFocusLost,
                     [&](int field) { told.emplace_back(field, ctrl->GetTime()); });
    ctrl->SetTimeText("30:00:00.00");
    ctrl->FocusFirstField();
    QTest::mouseClick(before, Qt::LeftButton);
    // Two steps at different times: the field is clamped as soon as it loses the focus, while the
    // signal waits for the event loop.
    EXPECT_TRUE(told.empty()) << "told before the event loop ran";
    EXPECT_EQ(Field(0).text(), "23");
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 23 * 3'600'000}}));
}

TEST_F(TimeCtrlTest, TabLeavesTheControlAndEnterClicksTheDefaultButton) {
    int clicks = 0;
    QObject::connect(after, &QPushButton::clicked, [&] { ++clicks; });
    ctrl->SetTime(0);
    ctrl->FocusFirstField();
    Key(Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Focus(), &Field(0));

    // The four fields are a single tab stop: Tab in the hours goes to the button, not to the
    // minutes.
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), after);
    ctrl->FocusFirstField();
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), before);

    // Tabbing in, either way, lands in the hours field with its text selected.
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), &Field(0));
    EXPECT_TRUE(Selected(Field(0)));
    after->setFocus(Qt::OtherFocusReason);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), &Field(0));
}

// The focus is visible: the control's frame takes the highlight colour while
// one of its fields has the focus, and only then.
TEST_F(TimeCtrlTest, TheFrameShowsTheFocus) {
    const QColor highlight = ctrl->palette().color(QPalette::Active, QPalette::Highlight);
    // Counts the pixels of the topmost row that have exactly the highlight colour. The loop runs
    // over the image's width, which on a scaled display is larger than the control's.
    const auto highlighted = [&] {
        const QImage image = ctrl->grab().toImage();
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, 0) == highlight;
        return count;
    };
    before->setFocus();
    EXPECT_EQ(highlighted(), 0);
    ctrl->FocusFirstField();
    EXPECT_GT(highlighted(), ctrl->width() / 2) << "the top edge is drawn";
    before->setFocus();
    EXPECT_EQ(highlighted(), 0);
}

TEST_F(TimeCtrlTest, CheckedReadNamesTheFirstBadField) {
    struct Case {
        const char* text;
        int blank;  // a field emptied afterwards, or -1
        bool message;
        bool valid;
        int badField;
        const char* said;
    };
    // badField counts from 1, and 0 means that no field is bad. The second case has two faults, 75
    // minutes and empty hundredths, and only the first of them is reported. The third fails in the
    // same way but asks for no message.
    const Case cases[] = {
        {"12:00:00.00", 0, true, false, 1, "Invalidate time"},
        {"12:75:00.00", 3, true, false, 2, "Minute or second not between 0 and 59"},
        {"12:75:00.00", -1, false, false, 2, nullptr},
        {"12:34:56.78", -1, true, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        ctrl->SetTimeText(c.text);
        if (c.blank >= 0) Field(c.blank).clear();
        STimeFields fields;
        EXPECT_EQ(ctrl->GetFields(fields, c.message), c.valid) << c.text;
        EXPECT_EQ(fields.nBadField, c.badField) << c.text;
        if (c.said) {
            ASSERT_EQ(ui.messages.size(), 1u) << c.text;
            EXPECT_EQ(ui.messages[0].text, c.said);
            EXPECT_EQ(ui.messages[0].caption, "Error");
        } else {
            EXPECT_TRUE(ui.messages.empty()) << c.text;
        }
        // The focus is expected in the bad field whether or not a message was asked for; the field
        // index is one less than the reported number.
        if (!c.valid) {
            EXPECT_EQ(Focus(), &Field(c.badField - 1)) << c.text;
        }
    }
    // The control still holds the last case, 12:34:56.78.
    STimeFields fields;
    ASSERT_TRUE(ctrl->GetFields(fields, true));
    EXPECT_EQ(fields.byMinute, 34);
    // Fields set this way are shown without leading zeros, unlike the two digits that SetTime
    // writes.
    ctrl->SetFields(STimeFields{1, 2, 30, 4, 0});
    EXPECT_EQ(Texts(), "1 2 30 4");
}

TEST_F(TimeCtrlTest, HoldingTheButtonAndMovingUpCountsUntilReleased) {
    ctrl->SetTime(5 * 60'000);
    CTimeEntryField& minutes = Field(1);
    const QPoint middle = minutes.rect().center();
    // A move to where the pointer already is may not be delivered: come from elsewhere.
    QTest::mouseMove(&minutes, middle + QPoint(0, 3));
    QTest::mouseMove(&minutes, middle);
    QTest::mousePress(&minutes, Qt::LeftButton, {}, middle);
    EXPECT_EQ(Focus(), &minutes);
    EXPECT_TRUE(minutes.IsStepping());
    // Two pixels up from where the button went down is enough to start counting upwards.
    QTest::mouseMove(&minutes, middle - QPoint(0, 2));
    EXPECT_EQ(minutes.Step(), +1);
    // Counting goes on by itself while the button is held, so the test waits for the text instead
    // of moving the pointer again.
    EXPECT_TRUE(WaitUntil([&] { return minutes.text() == "07"; })) << minutes.text().toStdString();
    // This is the very point where the button was pressed, yet the step is -1: the direction comes
    // from the last movement, not from the distance to the press.
    QTest::mouseMove(&minutes, middle);  // down again
    EXPECT_EQ(minutes.Step(), -1);
    EXPECT_TRUE(WaitUntil([&] { return minutes.text() == "05"; })) << minutes.text().toStdString();
    QTest::mouseRelease(&minutes, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(minutes.IsStepping());
    EXPECT_EQ(minutes.Step(), 0);
    EXPECT_EQ(ctrl->GetTimeText().substr(0, 2), "00");  // only the pressed field moved
}

TEST_F(TimeCtrlTest, DoubleClickFocusesTheFieldWithItsTextSelected) {
    // This is 01:02:03.45, so the four fields all differ and "03" can only be the seconds.
    ctrl->SetTime(3'723'450);
    QTest::mouseDClick(&Field(2), Qt::LeftButton, {}, Field(2).rect().center());
    EXPECT_EQ(Focus(), &Field(2));
    EXPECT_TRUE(Selected(Field(2)));
    EXPECT_EQ(Field(2).text(), "03");
}

TEST_F(TimeCtrlTest, SeparatorsAndBackgroundShowTheState) {
    ctrl->SetTime(0);
    // Takes the top left pixel of the first separator's box as the background and counts the
    // pixels that differ from it as ink. It relies on the colon not reaching that corner.
    const auto look = [&] {
        const QImage image = ctrl->grab().toImage();
        const QRect box = ctrl->SeparatorRect(0);
        const QColor background = image.pixelColor(box.left(), box.top());
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) inked += image.pixelColor(x, y) != background;
        }
        return std::make_pair(background, inked);
    };
    const QColor base = ctrl->palette().color(QPalette::Active, QPalette::Base);
    const QColor face = ctrl->palette().color(QPalette::Active, QPalette::Button);
    // Both colours come from the palette; if they were equal, the background checks below could
    // not tell an editable control from a read-only one.
    ASSERT_NE(base, face);

    auto [background, inked] = look();
    EXPECT_EQ(background, base);
    EXPECT_GT(inked, 0) << "the colon is drawn";

    // Read-only and disabled both give the control the button colour, and both reach the fields
    // inside it; clearing read-only brings the base colour back.
    ctrl->SetReadOnly(true);
    EXPECT_TRUE(Field(0).isReadOnly());
    EXPECT_EQ(look().first, face);
    ctrl->SetReadOnly(false);
    EXPECT_FALSE(Field(3).isReadOnly());
    EXPECT_EQ(look().first, base);

    ctrl->setEnabled(false);
    EXPECT_EQ(look().first, face);
    EXPECT_FALSE(Field(1).isEnabled());
}

}  // namespace

#include "setup/setupform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"
#include "setup/timeentry.h"
#include "setup/timeentryfield.h"
#include "setup/timetablelist.h"

namespace {

QWidget* Focus() { return QApplication::focusWidget(); }

using Rows = std::vector<std::pair<std::string, std::string>>;
// An interval as (channel, start, stop) in ms.
using Interval = std::tuple<int, int, int>;

// The form over a one-minute experiment, in an active window.
class SetupFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(60'000);
        form = new CSetupForm(doc, ui, {}, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(form);
        window.resize(420, 720);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Open(bool showDuration) {
        doc.SetDefaultTime(showDuration);
        form->OnInitialUpdate();
    }
    void Type(const Rows& rows) {
        for (const auto& [first, second] : rows) List().InsertTimeRow(List().RowCount(), first, second);
    }
    Rows Shown() const {
        Rows rows;
        for (int r = 0; r < List().RowCount(); ++r) rows.emplace_back(List().CellText(r, 0), List().CellText(r, 1));
        return rows;
    }
    std::vector<Interval> Intervals() const {
        std::vector<Interval> all;
        for (const auto& unit : doc.Intervals()) all.emplace_back(unit->m_nChannel, unit->m_nStart, unit->m_nStop);
        std::sort(all.begin(), all.end());
        return all;
    }
    CTimetableList& List() const { return form->Timetable(); }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    QWidget window;
    CSetupForm* form = nullptr;  // the window's
};

}  // namespace

// A refused Apply keeps the rows as typed (in start order), selects the row
// that broke a rule and says which rule, after the system's own text.
TEST_F(SetupFormTest, ApplyStoresAValidTimetableAndRefusesTheRest) {
    struct Case {
        const char* what;
        Rows rows;
        std::vector<Interval> stored;  // empty: refused
        const char* said = nullptr;
        int selected = -1;
    };
    const std::vector<Case> cases = {
        {"touching, the last ending with the experiment",
         {{"00:00:30.00", "00:01:00.00"}, {"00:00:00.00", "00:00:30.00"}},
         {{0, 0, 30'000}, {0, 30'000, 60'000}}},
        {"no length", {{"00:00:10.00", "00:00:10.00"}}, {}, "illegal data! (row 1: zero length)", 0},
        {"past the end", {{"00:00:05.00", "00:00:06.00"}, {"00:00:50.00", "00:01:10.00"}}, {},
         "illegal data! (row 2: ends after the experiment time)", 1},
        {"overlapping once sorted", {{"00:00:10.00", "00:00:30.00"}, {"00:00:00.00", "00:00:20.00"}}, {},
         "illegal data! (row 2: starts before row 1 ends)", 1},
        {"a row just inserted", {{"00:00:00.00", "00:00:00.00"}}, {}, "illegal data! (row 1: zero length)", 0},
    };
    Open(false);
    for (const Case& c : cases) {
        doc.RemoveAllIntervals();
        doc.AddInterval(*MakeUnit(0, 1'000, 2'000));
        form->OnUpdate(nullptr, Hint::kRefillTimetable);
        List().DeleteAllRows();
        Type(c.rows);
        ui.messages.clear();
        form->OnApply();
        if (c.stored.empty()) {
            ASSERT_EQ(ui.messages.size(), 1u) << c.what;
            EXPECT_EQ(ui.messages[0].text, c.said) << c.what;
            EXPECT_EQ(ui.messages[0].caption, "error") << c.what;
            EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 1'000, 2'000}})) << c.what;
            Rows sorted = c.rows;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(Shown(), sorted) << c.what << ": the rows typed stay";
            EXPECT_EQ(List().FirstSelectedRow(), c.selected) << c.what;
            EXPECT_EQ(List().currentRow(), c.selected) << c.what;
        } else {
            EXPECT_TRUE(ui.messages.empty()) << c.what;
            EXPECT_EQ(Intervals(), c.stored) << c.what;
        }
    }
}

TEST_F(SetupFormTest, DurationModeStoresStartPlusDuration) {
    Open(true);
    EXPECT_EQ(List().horizontalHeaderItem(1)->text(), "Duration");
    Type({{"00:00:10.00", "00:00:05.00"}});
    form->OnApply();
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 10'000, 15'000}}));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(SetupFormTest, ANewExperimentTimeRescalesEveryChannel) {
    doc.AddInterval(*MakeUnit(0, 10'000, 20'000));
    doc.AddInterval(*MakeUnit(5, 30'000, 60'000));
    Open(false);
    form->TimeCtrl().SetTime(120'000);
    form->TakeTypedTime();
    EXPECT_EQ(doc.ExperimentTime(), 120'000);
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 20'000, 40'000}, {5, 60'000, 120'000}}));
    EXPECT_EQ(Shown(), (Rows{{"00:00:20.00", "00:00:40.00"}})) << "the list follows at once";
    EXPECT_TRUE(doc.IsModified()) << "closing must ask to save the new time";

    doc.SetModifiedFlag(false);
    form->TimeCtrl().SetTime(0);  // refused without a word
    form->TakeTypedTime();
    EXPECT_EQ(doc.ExperimentTime(), 120'000);
    EXPECT_TRUE(ui.messages.empty());
    form->TimeCtrl().SetTime(120'000);  // a field left as it was
    form->TakeTypedTime();
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(SetupFormTest, LeavingTheDrugBoxAppliesOnlyANewName) {
    Open(false);
    Type({{"00:00:10.00", "00:00:20.00"}});
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    form->DrugEdit().setFocus();
    List().setFocus();  // left unchanged: nothing applied
    EXPECT_TRUE(doc.Intervals().empty());

    form->DrugEdit().setFocus();
    QTest::keyClicks(&form->DrugEdit(), "KCl");
    List().setFocus();
    ASSERT_EQ(doc.Intervals().size(), 1u);
    EXPECT_EQ(doc.Intervals().front()->Drug(), "KCl");
}

// An opened experiment whose box shows a channel's drug: visiting the box,
// on that channel and on another one chosen afterwards, changes nothing,
// neither the modified flag nor the order of the intervals in the file.
TEST_F(SetupFormTest, VisitingTheDrugBoxWithoutAChangeChangesNothing) {
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000, "Ringer (control)"));
    doc.AddInterval(*MakeUnit(1, 3'000, 4'000, "ACh"));
    doc.AddInterval(*MakeUnit(0, 5'000, 6'000, "Ringer (control)"));
    const auto order = [&] {
        std::vector<std::pair<int, int>> units;
        for (const auto& unit : doc.Intervals()) units.emplace_back(unit->m_nChannel, unit->m_nStart);
        return units;
    };
    const auto before = order();
    Open(false);
    ASSERT_EQ(form->DrugEdit().text(), "Ringer (control)");
    for (int channel : {0, 1}) {
        form->ChannelBox().setCurrentIndex(channel);
        form->OnSelchangeChannel(channel);
        QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
        ASSERT_EQ(Focus(), &form->DrugEdit()) << channel;
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, QPoint(5, List().viewport()->height() - 5));
        ASSERT_NE(Focus(), &form->DrugEdit()) << channel;
        EXPECT_FALSE(doc.IsModified()) << channel;
        EXPECT_EQ(order(), before) << channel;
    }
    EXPECT_EQ(form->DrugEdit().text(), "ACh");
}

// The box takes at most the 24 bytes of UTF-8 the file holds for a name: a
// character that would not fit whole is refused, and the box says why.
TEST_F(SetupFormTest, TheDrugBoxTakesAtMost24Bytes) {
    Open(false);
    QLineEdit& box = form->DrugEdit();
    box.setFocus();
    // After 23 bytes the two-byte µ does not fit; the one-byte M still does.
    QTest::keyClicks(&box, QString::fromUtf8("ACh 10 \u00b5M + Atropin 1 \u00b5M"));
    EXPECT_EQ(box.text(), QString::fromUtf8("ACh 10 \u00b5M + Atropin 1 M"));
    EXPECT_EQ(box.text().toUtf8().size(), 24);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(CSetupForm::kDrugLimitText));
    QTest::keyClick(&box, 'X');
    EXPECT_EQ(box.text().toUtf8().size(), 24);

    // A name pasted whole is refused whole.
    box.clear();
    box.insert(QString(40, QLatin1Char('x')));
    EXPECT_TRUE(box.text().isEmpty());
    QToolTip::hideText();
}

// A click on a time field takes the keyboard there: what is typed next never
// lands in the box that had the focus before.
TEST_F(SetupFormTest, AClickOnATimeFieldTakesTheKeys) {
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000, "Ringer (control)"));
    Open(false);
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    CTimeEntryField& minutes = form->TimeCtrl().Field(1);
    QTest::mouseClick(&minutes, Qt::LeftButton, {}, minutes.rect().center());
    ASSERT_EQ(Focus(), &minutes);
    QTest::keyClick(Focus(), '0');
    QTest::keyClick(Focus(), '5');
    EXPECT_EQ(form->DrugEdit().text(), "Ringer (control)");
    EXPECT_EQ(form->TimeCtrl().GetTimeText(), "00:05:00.00");
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    QCoreApplication::processEvents();  // the time control tells of its field's focus loss queued
    EXPECT_EQ(doc.ExperimentTime(), 300'000);
}

// The channel box, once the user has put the focus there, takes a typed
// channel number at once; a number it does not have changes nothing, and it
// never shows one that is not the channel chosen.
TEST_F(SetupFormTest, ADigitTypedInTheChannelBoxChoosesThatChannel) {
    doc.AddInterval(*MakeUnit(2, 1'000, 2'000, "KCl"));
    Open(false);
    QTest::mouseClick(&form->ChannelBox(), Qt::LeftButton);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    form->ChannelBox().setFocus(Qt::MouseFocusReason);
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(0);  // each key a number of its own, not "39"
    QTest::keyClick(&form->ChannelBox(), '3');
    EXPECT_EQ(doc.CurrentChannel(), 2);
    EXPECT_EQ(Shown(), (Rows{{"00:00:01.00", "00:00:02.00"}}));
    EXPECT_EQ(form->DrugEdit().text(), "KCl");
    QTest::keyClick(&form->ChannelBox(), '9');
    QApplication::setKeyboardInputInterval(interval);
    EXPECT_EQ(doc.CurrentChannel(), 2);
    EXPECT_EQ(form->ChannelBox().currentText(), "3");
}

// Zero is no experiment time: once the time control is left, the field shows
// the time in force again instead of a zero the time line does not show.
TEST_F(SetupFormTest, ARefusedExperimentTimeGivesWayToTheTimeInForce) {
    Open(false);
    form->TimeCtrl().FocusFirstField();
    for (const char* keys : {"00", "00", "00", "00"}) QTest::keyClicks(Focus(), keys);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->TimeCtrl().GetTime(), 0) << "on the way to a new time, within the control, zero may stand";
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.ExperimentTime(), 60'000);
    EXPECT_EQ(form->TimeCtrl().GetTimeText(), "00:01:00.00");
    EXPECT_FALSE(doc.IsModified());

    // Apply with the field at zero keeps the time in force too.
    form->TimeCtrl().SetTime(0);
    form->OnApply();
    EXPECT_EQ(doc.ExperimentTime(), 60'000);
    EXPECT_EQ(form->TimeCtrl().GetTimeText(), "00:01:00.00");
}

// Every step by keyboard: Tab goes top to bottom through the form and round
// again, never out to another window of the workspace; Shift+Tab goes back.
TEST_F(SetupFormTest, TabGoesRoundTheFormWithinItsWindow) {
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000));
    QMdiArea area;
    auto* other = new QLineEdit;  // another window of the workspace, as the View is
    area.addSubWindow(other)->show();
    form->setParent(nullptr);
    QMdiSubWindow* setup = area.addSubWindow(form);
    setup->show();
    area.resize(900, 800);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    area.setActiveSubWindow(setup);
    Open(false);
    ASSERT_EQ(Focus(), &form->TimeCtrl().Field(0));

    std::vector<QWidget*> order = {&form->TimeCtrl().Field(0), &form->ChannelBox(), &form->DrugEdit(), &List()};
    for (const char* text : {"Insert", "Delete", "Apply"}) {
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            if (button->text() == text) order.push_back(button);
        }
    }
    ASSERT_EQ(order.size(), 7u);
    for (std::size_t step = 1; step <= order.size(); ++step) {
        QTest::keyClick(Focus(), Qt::Key_Tab);
        EXPECT_EQ(Focus(), order[step % order.size()]) << "Tab " << step;
    }
    for (std::size_t step = 1; step <= order.size(); ++step) {
        QTest::keyClick(Focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focus(), order[(order.size() - step) % order.size()]) << "Shift+Tab " << step;
    }
    EXPECT_NE(Focus(), other);
}

// Delete and Insert edit the text of a text field; elsewhere in the form
// they are the timetable's commands.
TEST_F(SetupFormTest, DeleteAndInsertKeysActOnTheTimetableOnlyOutsideTextFields) {
    doc.AddInterval(*MakeUnit(0, 10'000, 20'000, "KCl"));
    doc.AddInterval(*MakeUnit(0, 30'000, 40'000, "KCl"));
    Open(false);
    form->DrugEdit().setFocus();
    form->DrugEdit().setCursorPosition(0);
    List().selectRow(0);
    QTest::keyClick(&form->DrugEdit(), Qt::Key_Delete);
    EXPECT_EQ(form->DrugEdit().text(), "Cl");
    QTest::keyClick(&form->DrugEdit(), Qt::Key_Insert);
    EXPECT_EQ(List().RowCount(), 2);
    EXPECT_EQ(doc.Intervals().size(), 2u);

    List().setFocus();
    List().selectRow(0);
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 30'000, 40'000}})) << "the row deleted and the setup applied";
    QTest::keyClick(&List(), Qt::Key_Insert);
    EXPECT_EQ(Shown().back(), (std::pair<std::string, std::string>{"00:00:00.00", "00:00:00.00"}));
}

TEST_F(SetupFormTest, InsertNeedsAnExperimentTime) {
    doc.SetExperimentTime(0);
    Open(false);
    form->OnInsert();
    EXPECT_EQ(List().RowCount(), 0);
}

TEST(SetupFormScaleTest, SnapsBetweenOnePointThreeAndOnePointSeven) {
    for (const auto& [dpi, scale] : std::vector<std::pair<double, float>>{
             {96, 1.0f}, {120, 1.25f}, {124, 1.2916666f}, {125, 1.4f}, {144, 1.4f}, {163, 1.4f}, {168, 1.75f}, {192, 2.0f}}) {
        EXPECT_FLOAT_EQ(CSetupForm::DisplayScale(dpi), scale) << dpi;
    }
}

/*
 * Exercises the setup form against a real document, with scripted message boxes and a fake
 * serializer in place of the user and the disk. A test fills the document, opens the form, changes
 * the timetable list or a field, then triggers an apply directly or by moving the keyboard focus.
 * Results are read from both ends: the intervals stored in the document and the rows shown in the
 * list. The document has to be filled before the form opens, or the form told to refill
 * afterwards.
 */
#include "setup/fmconfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "fakeserializer.h"
#include "model/tavirdoc.h"
#include "scripteduiservices.h"
#include "setup/stimectrl.h"
#include "setup/tavirlist.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
// An interval as (channel, start, stop) in ms.
using Interval = std::tuple<int, int, int>;

// The form over a one-minute experiment, in an active window.
class SetupFormTest : public ::testing::Test {
protected:
    // Qt gives the keyboard focus only within an active window, so the tests that move the focus
    // or press keys depend on the final wait.
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.m_nExpTime = 60'000;
        doc.Layout({0, 100, 1000, 200});
        form = new CFmConfig(doc, ui, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(form);
        window.resize(420, 720);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The mode is set before the initial update, so that the form opens with the matching second
    // column.
    void Open(bool showDuration) {
        doc.m_bDefaultTime = showDuration;
        form->OnInitialUpdate();
    }
    // Appends in the order given and touches only the list; the document keeps its old intervals
    // until the form applies the rows.
    void Type(const Rows& rows) {
        for (const auto& [first, second] : rows) List().InsertTimeRow(List().RowCount(), first, second);
    }
    Rows Shown() const {
        Rows rows;
        for (int r = 0; r < List().RowCount(); ++r) rows.emplace_back(List().CellText(r, 0), List().CellText(r, 1));
        return rows;
    }
    // Sorted by channel, then start, then stop, so that a comparison does not depend on the order
    // of the units in the document.
    std::vector<Interval> Intervals() const {
        std::vector<Interval> all;
        for (const auto& unit : doc.m_units) all.emplace_back(unit->m_nChannel, unit->m_nStart, unit->m_nStop);
        std::sort(all.begin(), all.end());
        return all;
    }
    CTAVIRList& List() const { return form->Timetable(); }

    // Members are destroyed in reverse order: the window goes first and deletes the form, while
    // the document and services the form was given still exist.
    ScriptedUiServices ui;
    FakeSerializer files;
    CTAVIRDoc doc{ui, files};
    QWidget window;
    CFmConfig* form = nullptr;  // the window's
};

}  // namespace

TEST_F(SetupFormTest, ApplyStoresAValidTimetableAndRefusesTheRest) {
    struct Case {
        const char* what;
        Rows rows;
        std::vector<Interval> stored;  // empty: refused
    };
    // Limits are inclusive: 30 s may end one interval and start the next, and a stop at 60'000
    // equals the experiment time. A stop at 70 s is past it, and 0-20 s overlaps 10-30 s although
    // typed after it.
    const std::vector<Case> cases = {
        {"touching, the last ending with the experiment",
         {{"00:00:30.00", "00:01:00.00"}, {"00:00:00.00", "00:00:30.00"}},
         {{0, 0, 30'000}, {0, 30'000, 60'000}}},
        {"no length", {{"00:00:10.00", "00:00:10.00"}}, {}},
        {"past the end", {{"00:00:50.00", "00:01:10.00"}}, {}},
        {"overlapping once sorted", {{"00:00:10.00", "00:00:30.00"}, {"00:00:00.00", "00:00:20.00"}}, {}},
        {"a row just inserted", {{"00:00:00.00", "00:00:00.00"}}, {}},
    };
    Open(false);
    for (const Case& c : cases) {
        // Each case starts from the same stored interval, 1 s to 2 s, which is how a refused apply
        // is recognised: it must still be there.
        doc.m_units.clear();
        doc.m_units.push_back(MakeUnit(0, 1'000, 2'000));
        form->OnUpdate(nullptr, Hint::kRefillTimetable);
        List().DeleteAllRows();
        Type(c.rows);
        ui.messages.clear();
        form->OnApply();
        if (c.stored.empty()) {
            ASSERT_EQ(ui.messages.size(), 1u) << c.what;
            EXPECT_EQ(ui.messages[0].text, "illegal data!") << c.what;
            EXPECT_EQ(ui.messages[0].caption, "error") << c.what;
            EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 1'000, 2'000}})) << c.what;
            EXPECT_EQ(Shown(), (Rows{{"00:00:01.00", "00:00:02.00"}})) << c.what << ": the list shows the document again";
        } else {
            EXPECT_TRUE(ui.messages.empty()) << c.what;
            EXPECT_EQ(Intervals(), c.stored) << c.what;
        }
    }
}

TEST_F(SetupFormTest, DurationModeStoresStartPlusDuration) {
    Open(true);
    EXPECT_EQ(List().horizontalHeaderItem(1)->text(), "Duration");
    // The second cell is a length here: 10 s plus 5 s is stored as a stop at 15'000.
    Type({{"00:00:10.00", "00:00:05.00"}});
    form->OnApply();
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 10'000, 15'000}}));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(SetupFormTest, ANewExperimentTimeRescalesEveryChannel) {
    doc.m_units.push_back(MakeUnit(0, 10'000, 20'000));
    doc.m_units.push_back(MakeUnit(5, 30'000, 60'000));
    Open(false);
    // Going from 60 s to 120 s doubles every time, so 10-20 s becomes 20-40 s. Channel 5 is
    // rescaled too, though the list shows only channel 0.
    form->TimeCtrl().SetTime(120'000);
    form->OnTimeFieldKillFocus();
    EXPECT_EQ(doc.m_nExpTime, 120'000);
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 20'000, 40'000}, {5, 60'000, 120'000}}));
    EXPECT_EQ(Shown(), (Rows{{"00:00:20.00", "00:00:40.00"}})) << "the list follows at once";
    EXPECT_TRUE(doc.IsModified()) << "closing must ask to save the new time";

    // Cleared so that the last check proves that neither the refused zero nor the unchanged time
    // marks the document.
    doc.SetModifiedFlag(false);
    form->TimeCtrl().SetTime(0);  // refused without a word
    form->OnTimeFieldKillFocus();
    EXPECT_EQ(doc.m_nExpTime, 120'000);
    EXPECT_TRUE(ui.messages.empty());
    form->TimeCtrl().SetTime(120'000);  // a field left as it was
    form->OnTimeFieldKillFocus();
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(SetupFormTest, LeavingTheDrugBoxAppliesOnlyANewName) {
    Open(false);
    Type({{"00:00:10.00", "00:00:20.00"}});
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    form->DrugEdit().setFocus();
    List().setFocus();  // left unchanged: nothing applied
    EXPECT_TRUE(doc.m_units.empty());

    form->DrugEdit().setFocus();
    QTest::keyClicks(&form->DrugEdit(), "KCl");
    List().setFocus();
    ASSERT_EQ(doc.m_units.size(), 1u);
    EXPECT_EQ(doc.m_units.front()->Drug(), "KCl");
}

// Delete and Insert edit the text of a text field; elsewhere in the form
// they are the timetable's commands.
TEST_F(SetupFormTest, DeleteAndInsertKeysActOnTheTimetableOnlyOutsideTextFields) {
    doc.m_units.push_back(MakeUnit(0, 10'000, 20'000, "KCl"));
    doc.m_units.push_back(MakeUnit(0, 30'000, 40'000, "KCl"));
    Open(false);
    form->DrugEdit().setFocus();
    // With the cursor in front of the K, Delete has a character to remove; the selected row would
    // vanish if the key reached the timetable instead.
    form->DrugEdit().setCursorPosition(0);
    List().selectRow(0);
    QTest::keyClick(&form->DrugEdit(), Qt::Key_Delete);
    EXPECT_EQ(form->DrugEdit().text(), "Cl");
    QTest::keyClick(&form->DrugEdit(), Qt::Key_Insert);
    EXPECT_EQ(List().RowCount(), 2);
    EXPECT_EQ(doc.m_units.size(), 2u);

    List().setFocus();
    List().selectRow(0);
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(Intervals(), (std::vector<Interval>{{0, 30'000, 40'000}})) << "the row deleted and the setup applied";
    QTest::keyClick(&List(), Qt::Key_Insert);
    EXPECT_EQ(Shown().back(), (std::pair<std::string, std::string>{"00:00:00.00", "00:00:00.00"}));
}

TEST_F(SetupFormTest, InsertNeedsAnExperimentTime) {
    // Zero is set before opening, and the insert command then adds no row.
    doc.m_nExpTime = 0;
    Open(false);
    form->OnInsert();
    EXPECT_EQ(List().RowCount(), 0);
}

TEST(SetupFormScaleTest, SnapsBetweenOnePointThreeAndOnePointSeven) {
    // The plain scale is dpi / 96: 124 gives 1.29 and stays, 125 gives 1.302 and 163 gives 1.698,
    // which both snap to 1.4, and 168 gives 1.75 and stays.
    for (const auto& [dpi, scale] : std::vector<std::pair<double, float>>{
             {96, 1.0f}, {120, 1.25f}, {124, 1.2916666f}, {125, 1.4f}, {144, 1.4f}, {163, 1.4f}, {168, 1.75f}, {192, 2.0f}}) {
        EXPECT_FLOAT_EQ(CFmConfig::DisplayScale(dpi), scale) << dpi;
    }
}

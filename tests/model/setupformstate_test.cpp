/*
 * Drives the setup form's state through a document. A test fills the form's fields and calls
 * ApplySetup, which stores the rows on the selected channel or refuses them as a whole. The
 * outcome is then read from the form's result, the document's intervals and the messages the
 * scripted services recorded.
 */
#include "model/setupformstate.h"

#include <gtest/gtest.h>

#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"
#include "setupformstateview.h"

namespace {

class SetupFormStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.AddView(&view);
    }

    // The form's Apply for the selected channel with these rows and drug.
    void Apply(int experimentTime, std::vector<TimetableRow> rows, const std::string& drug) {
        form.experimentTime = experimentTime;
        form.rows = std::move(rows);
        form.drug = drug;
        // ApplySetup takes no arguments, so the form's fields must be filled before the call.
        doc.ApplySetup();
    }

    ScriptedUiServices ui;
    FakeSerializer serializer;
    CExperimentDocument doc{ui, serializer};
    // The order of declaration matters: the form is built from the document above it, and the view
    // from the form.
    CSetupFormState form{doc};
    StateView view{form};
};

}  // namespace

TEST_F(SetupFormStateTest, ApplyStoresTheRowsInTheModeOfTheDocument) {
    struct Case {
        bool durations;
        TimetableRow row;
        int stop;
    };
    const Case cases[] = {
        {false, {"00:00:10.00", "00:00:15.00"}, 15'000},
        {true, {"00:00:10.00", "00:00:05.00"}, 15'000},  // the second column is the duration
    };
    for (const Case& c : cases) {
        // Set before Apply, because the mode decides how the second column is read: 10 s + 5 s
        // gives the same stop of 15,000. Finding one interval after the second case shows that
        // applying replaces the channel's rows.
        doc.SetDefaultTime(c.durations);
        Apply(60'000, {c.row}, "KCl");
        EXPECT_EQ(form.result, TimetableResult::Stored);
        EXPECT_EQ(form.showDuration, c.durations);
        EXPECT_EQ(doc.ExperimentTime(), 60'000);
        ASSERT_EQ(doc.Intervals().size(), 1u);
        EXPECT_EQ(doc.Intervals().front()->m_nStart, 10'000);
        EXPECT_EQ(doc.Intervals().front()->m_nStop, c.stop);
    }
}

TEST_F(SetupFormStateTest, RefillTakesTheSelectedChannelsRowsAndDrug) {
    doc.SetDefaultTime(false);
    doc.SelectChannel(2);
    Apply(60'000, {{"00:00:30.00", "00:00:40.00"}, {"00:00:01.00", "00:00:02.00"}}, "Na");
    doc.SelectChannel(4);
    Apply(60'000, {{"00:00:05.00", "00:00:06.00"}}, "KCl");

    doc.SelectChannel(2);
    doc.UpdateAllViews(nullptr, Hint::kSelection | Hint::kRefillTimetable);
    ASSERT_EQ(form.rows.size(), 2u);
    EXPECT_EQ(form.rows[0].start, "00:00:01.00");  // stored in start order
    EXPECT_EQ(form.rows[1].end, "00:00:40.00");
    EXPECT_EQ(form.drug, "Na");
}

TEST_F(SetupFormStateTest, RefusedRowsLeaveTheChannelAsItWas) {
    doc.SetDefaultTime(false);
    Apply(60'000, {{"00:00:01.00", "00:00:02.00"}}, "KCl");
    // Row 2 starts at 4 s, before row 1 ends at 5 s. Row 1 would be valid alone, yet the stored
    // stop stays 2,000 rather than becoming 5,000.
    Apply(60'000, {{"00:00:01.00", "00:00:05.00"}, {"00:00:04.00", "00:00:06.00"}}, "KCl");

    EXPECT_EQ(form.result, TimetableResult::Invalid);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "illegal data! (row 2: starts before row 1 ends)");
    ASSERT_EQ(doc.Intervals().size(), 1u);
    EXPECT_EQ(doc.Intervals().front()->m_nStop, 2'000);
    ASSERT_EQ(form.rows.size(), 2u) << "the rows typed stay, to be corrected";
    EXPECT_EQ(form.rows[1].start, "00:00:04.00");
    // Counts from zero, so 1 is the row the message calls row 2.
    EXPECT_EQ(form.fault.row, 1u);
}

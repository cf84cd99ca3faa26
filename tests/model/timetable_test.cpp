/*
 * Checks the timetable of one channel's intervals on its way between text rows and the document.
 * Rows are validated and sorted as plain data, then StoreTimetable puts them in place of the
 * selected channel's intervals, and FillTimetable reads them back out. ChangeExperimentTime
 * rescales the intervals of the whole document or refuses to. The document tests share a fixture
 * whose scripted services keep the messages and whose view keeps the hints, so a refusal can be
 * shown to leave the data alone.
 */
#include "model/timetable.h"

#include <gtest/gtest.h>

#include "fakeserializer.h"
#include "hintlog.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "model/timetext.h"
#include "scripteduiservices.h"

namespace {

// Each test gets a fresh document of one minute, already laid out and with a listening view.
class TimetableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(60'000);
        layout.Layout(doc, {0, 100, 1000, 200});
        // The view joins last, so nothing announced during the setup can end up in views.hints and
        // the tests can compare the whole list.
        doc.AddView(&views);
    }

    // Pairs come in document order, not sorted by time, so the expected lists also fix the order
    // of storage.
    std::vector<std::pair<int, int>> TimesOn(int channel) const {
        std::vector<std::pair<int, int>> out;
        for (const auto& u : doc.Intervals()) {
            if (u->m_nChannel == channel) out.emplace_back(u->m_nStart, u->m_nStop);
        }
        return out;
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    // The document is built from ui and files, so both must be declared above it: members are
    // constructed in the order of declaration.
    CExperimentDocument doc{ui, files};
    CExperimentLayout layout;  // as the time line lays it out
    HintLog views;
};

}  // namespace

// Rows may touch each other and may end exactly at the experiment time. With duration set, the
// second text is a length: 10 s + 5 s ends at 15 s, where the next row starts, and 15 s + 45 s
// ends at the limit of 60 s.
TEST(TimetableRulesTest, Validate) {
    struct Case {
        const char* what;
        std::vector<TimetableRow> rows;
        bool duration;
        int result;
    };
    const Case cases[] = {
        {"touching rows, the last ending at the experiment time",
         {{"00:00:00.00", "00:00:30.00"}, {"00:00:30.00", "00:01:00.00"}}, false, 0},
        {"no rows", {}, false, 0},
        {"no length", {{"00:00:10.00", "00:00:10.00"}}, false, -1},
        {"ending after the experiment time", {{"00:00:50.00", "00:01:00.01"}}, false, -1},
        {"overlapping", {{"00:00:00.00", "00:00:30.00"}, {"00:00:29.99", "00:00:40.00"}}, false, -1},
        {"a new row of zeros", {{"00:00:00.00", "00:00:00.00"}}, false, -1},
        {"durations", {{"00:00:10.00", "00:00:05.00"}, {"00:00:15.00", "00:00:45.00"}}, true, 0},
        {"a duration past the end", {{"00:00:30.00", "00:00:30.01"}}, true, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidateTimetable(c.rows, 60'000, c.duration), c.result) << c.what;
}

// Text order equals time order only because the times are zero-padded to a fixed width. The two
// rows at 00:00:09.50 must keep their order, b before d; the end text serves only as a label here.
TEST(TimetableRulesTest, RowsSortByStartText) {
    std::vector<TimetableRow> rows = {
        {"00:01:00.00", "a"}, {"00:00:09.50", "b"}, {"00:00:10.00", "c"}, {"00:00:09.50", "d"}};
    SortTimetableRows(rows);
    std::string order;
    for (const auto& r : rows) order += r.end;
    EXPECT_EQ(order, "bdca");
}

TEST_F(TimetableTest, StoreReplacesTheSelectedChannel) {
    doc.AddInterval(*MakeUnit(2, 0, 1'000));
    doc.AddInterval(*MakeUnit(3, 0, 1'000));
    doc.SelectChannel(2);
    // The later row is given first on purpose: the store has to sort before it checks for overlaps
    // and writes.
    std::vector<TimetableRow> rows = {{"00:00:30.00", "00:01:00.00"}, {"00:00:00.00", "00:00:15.00"}};

    ASSERT_EQ(StoreTimetable(doc, rows, "ACh", false), TimetableResult::Stored);

    EXPECT_EQ(TimesOn(2), (std::vector<std::pair<int, int>>{{0, 15'000}, {30'000, 60'000}}));
    EXPECT_EQ(TimesOn(3), (std::vector<std::pair<int, int>>{{0, 1'000}}));
    // Position 1, because channel 3's interval stays in front and the new ones are added behind it
    // in order of time. The second star goes through the pointer held in the list.
    const CInterval& stored = **std::next(doc.Intervals().begin(), 1);
    EXPECT_EQ(stored.m_nChannel, 2);
    EXPECT_EQ(stored.Drug(), "ACh");
    // A tick is 20 ms: 15'000 / 20 = 750. The fraction below is 15'000 of 60'000.
    EXPECT_EQ(stored.m_nStopTick, 750);
    EXPECT_FLOAT_EQ(stored.m_fStop, 0.25f);
    EXPECT_EQ(layout.PlaceOf(stored).bar, layout.GetChannel(2)->m_rcBar);
    EXPECT_EQ(layout.PlaceOf(stored).rect, (CRect{1, 351, 250, 379}));  // 1 + 998 × 0.25 = 250.5
    // One hint covers the whole replacement, however many intervals were removed and added.
    EXPECT_EQ(views.hints, std::vector<long>{Hint::kChannelIntervals});
    EXPECT_TRUE(ui.messages.empty());
}

// No channel is selected here, so the rows go to channel 0, the selection of a new document.
TEST_F(TimetableTest, DurationModeStoresStartPlusDuration) {
    std::vector<TimetableRow> rows = {{"00:00:10.00", "00:00:05.00"}};
    ASSERT_EQ(StoreTimetable(doc, rows, "", true), TimetableResult::Stored);
    EXPECT_EQ(TimesOn(0), (std::vector<std::pair<int, int>>{{10'000, 15'000}}));
}

// The limit of 48 counts the other channels plus the new rows, not the intervals about to be
// replaced. With 40 others, 8 rows fit although 41 intervals stand before the store, and 9 make
// 49.
TEST_F(TimetableTest, RefusedTimetablesKeepTheChannel) {
    struct Case {
        const char* what;
        int othersBefore;  // intervals on channel 5
        // A count of -1 asks for a single row of zero length instead of valid ones.
        int rows;
        TimetableResult result;
        const char* message;
        const char* caption;
    };
    const Case cases[] = {
        {"invalid rows", 0, -1, TimetableResult::Invalid, "illegal data! (row 1: zero length)", "error"},
        {"one over 48", 40, 9, TimetableResult::TooMany,
         "Perfusion degree already maximum! (9 rows make 49 in the experiment, more than 48)", "Error"},
        {"exactly 48", 40, 8, TimetableResult::Stored, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one document, so intervals, messages and hints of the previous case must
        // go first.
        doc.RemoveAllIntervals();
        for (int i = 0; i < c.othersBefore; ++i) doc.AddInterval(*MakeUnit(5, i * 100, i * 100 + 50));
        doc.AddInterval(*MakeUnit(0, 100, 200));
        ui.messages.clear();
        views.hints.clear();

        std::vector<TimetableRow> rows;
        if (c.rows < 0) rows.push_back({"00:00:10.00", "00:00:10.00"});
        for (int i = 0; i < c.rows; ++i) rows.push_back({FormatTime(i * 1'000), FormatTime(i * 1'000 + 500)});

        EXPECT_EQ(StoreTimetable(doc, rows, "", false), c.result) << c.what;
        // A case without a message is the one that succeeds; the checks after it hold for refusals
        // only.
        if (!c.message) {
            EXPECT_EQ(doc.IntervalCount(), 48) << c.what;
            continue;
        }
        EXPECT_EQ(TimesOn(0), (std::vector<std::pair<int, int>>{{100, 200}})) << c.what;
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].text, c.message);
        EXPECT_EQ(ui.messages[0].caption, c.caption);
        EXPECT_TRUE(views.hints.empty()) << c.what << ": the rows given are kept, not refilled";
        EXPECT_EQ(rows.size(), std::size_t(std::max(c.rows, 1))) << c.what;
    }
}

// Each rule's words, with the rows named as the caller names them: the
// setup form by row, the command-line tool by interval.
TEST(TimetableRulesTest, AFaultNamesItsRowAndRule) {
    struct Case {
        std::vector<TimetableRow> rows;
        const char* said;
    };
    // The hundredths "-1" in the last case are read as a negative number, which is how a start
    // before 0 can come from text at all.
    const Case cases[] = {
        {{{"00:00:01.00", "00:00:02.00"}, {"00:00:01.50", "00:00:03.00"}}, "row 2: starts before row 1 ends"},
        {{{"00:00:50.00", "00:01:00.01"}}, "row 1: ends after the experiment time"},
        {{{"00:00:01.00", "00:00:02.00"}, {"00:00:05.00", "00:00:05.00"}}, "row 2: zero length"},
        {{{"00:00:05.00", "00:00:04.00"}}, "row 1: ends before it starts"},
        {{{"00:00:00.-1", "00:00:04.00"}}, "row 1: starts before the experiment"},
    };
    // Faults carry row indices from 0, and the caller's function turns them into the names the
    // user sees.
    const auto row = [](std::size_t i) { return "row " + std::to_string(i + 1); };
    for (const Case& c : cases) {
        const TimetableFault fault = FindTimetableFault(c.rows, 60'000, false);
        EXPECT_EQ(DescribeTimetableFault(fault, row), c.said);
    }
    const TimetableFault overlap = FindTimetableFault(cases[0].rows, 60'000, false);
    // Counting down from 7 shows that both rows go through the function: index 1 becomes interval
    // 6 and index 0 interval 7.
    EXPECT_EQ(DescribeTimetableFault(overlap, [](std::size_t i) { return "interval " + std::to_string(7 - i); }),
              "interval 6: starts before interval 7 ends");
    // No fault gives an empty text, so the description can be asked for without a check first.
    EXPECT_EQ(DescribeTimetableFault(FindTimetableFault({}, 60'000, false), row), "");
}

// The rows are not sorted by time: the interval at 30 s was added first and stays first. In
// duration mode the second text is the difference, 45 s - 30 s = 15 s.
TEST_F(TimetableTest, FillShowsTheSelectedChannelInDocumentOrder) {
    doc.AddInterval(*MakeUnit(1, 30'000, 45'000));
    doc.AddInterval(*MakeUnit(0, 0, 1'000));
    doc.AddInterval(*MakeUnit(1, 1'005, 2'000));
    doc.SelectChannel(1);
    const std::vector<TimetableRow> stops = FillTimetable(doc, false);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].start, "00:00:30.00");
    EXPECT_EQ(stops[0].end, "00:00:45.00");
    EXPECT_EQ(stops[1].start, "00:00:01.01");
    EXPECT_EQ(FillTimetable(doc, true)[0].end, "00:00:15.00");
}

// A new experiment time the intervals cannot follow is refused with the
// reason and changes nothing; one they can follow puts every time on a
// hundredth, and the file holds what the Setup Window shows.
TEST_F(TimetableTest, ANewExperimentTimeKeepsTheExperimentValid) {
    using Times = std::vector<std::pair<int, int>>;
    // Times scale by new over old and go to the nearest hundredth. From 60'000 to 7'000, 3'330
    // becomes 388.5 and then 390. From 60'000 to 3'000, 1'000 and 1'010 become 50 and 50.5, both
    // 50, so a gap would vanish and the change is refused. Refusals quote the old times and count
    // channels from 1.
    const struct {
        const char* what;
        Times before;  // on channel 1, in a minute
        int newTime;
        const char* refusal;  // "" for taken
        Times after;
    } cases[] = {
        {"to a hundredth", {{0, 1'000}, {1'250, 2'500}}, 10,
         "the interval 00:00:00.00-00:00:01.00 on channel 1 would last less than a tick (20 ms)", {}},
        {"intervals apart would touch", {{0, 1'000}, {1'010, 2'000}}, 3'000,
         "the intervals 00:00:00.00-00:00:01.00 and 00:00:01.01-00:00:02.00 on channel 1 would touch", {}},
        {"touching intervals stay touching", {{0, 1'000}, {1'000, 2'000}}, 3'000, "", {{0, 50}, {50, 100}}},
        {"rounded to the hundredth", {{1'000, 2'000}, {3'330, 12'345}}, 7'000, "", {{120, 230}, {390, 1'440}}},
        {"already shorter than a tick, lengthened", {{0, 10}}, 90'000, "", {{0, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have changed the experiment time, so it is put back before the
        // intervals are added in their one-minute scale.
        doc.SetExperimentTime(60'000);
        doc.RemoveAllIntervals();
        for (const auto& [start, stop] : c.before) doc.AddInterval(*MakeUnit(0, start, stop));
        // Cleared after the preparation, so a set flag can only come from the change under test.
        doc.SetModifiedFlag(false);
        ui.messages.clear();
        const bool taken = ChangeExperimentTime(doc, c.newTime);
        EXPECT_EQ(taken, *c.refusal == '\0');
        if (!taken) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text,
                      "The experiment time cannot be " + FormatTime(c.newTime) + ": " + c.refusal + ".");
            EXPECT_EQ(doc.ExperimentTime(), 60'000);
            EXPECT_EQ(TimesOn(0), c.before);
            EXPECT_FALSE(doc.IsModified());
            continue;
        }
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(doc.ExperimentTime(), c.newTime);
        EXPECT_EQ(TimesOn(0), c.after);
        for (const TimetableRow& row : FillTimetable(doc, false)) {
            // A start whose hundredths round up to three digits would fail here: "00:00:59.100" is
            // read as 60'000 and written back as "00:01:00.00".
            EXPECT_EQ(FormatTime(ParseTime(row.start)), row.start);
        }
    }
}

TEST_F(TimetableTest, ChangingTheExperimentTime) {
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000));
    doc.AddInterval(*MakeUnit(6, 30'000, 60'000));

    // Doubling the time doubles the starts and stops on every channel, not just the selected one.
    // The refill hint must come before the one for the new time.
    ChangeExperimentTime(doc, 120'000);
    EXPECT_EQ(TimesOn(0), (std::vector<std::pair<int, int>>{{2'000, 4'000}}));
    EXPECT_EQ(TimesOn(6), (std::vector<std::pair<int, int>>{{60'000, 120'000}}));
    EXPECT_EQ(views.hints, (std::vector<long>{Hint::kRefillTimetable, Hint::kExpTime}));
    EXPECT_TRUE(doc.IsModified());

    doc.SetModifiedFlag(false);
    views.hints.clear();
    ChangeExperimentTime(doc, 0);  // refused without a word
    EXPECT_EQ(doc.ExperimentTime(), 120'000);
    EXPECT_TRUE(views.hints.empty());
    ChangeExperimentTime(doc, 120'000);  // the same time: nothing changed
    EXPECT_FALSE(doc.IsModified());

    views.hints.clear();
    // Set directly on the document, since ChangeExperimentTime refuses 0. With no old length there
    // is no ratio, so the intervals keep their times and no refill is announced.
    doc.SetExperimentTime(0);
    ChangeExperimentTime(doc, 30'000);  // nothing to scale from
    EXPECT_EQ(TimesOn(0), (std::vector<std::pair<int, int>>{{2'000, 4'000}}));
    EXPECT_EQ(views.hints, std::vector<long>{Hint::kExpTime});
    EXPECT_TRUE(doc.IsModified());
}

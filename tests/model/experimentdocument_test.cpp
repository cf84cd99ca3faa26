#include "model/experimentdocument.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "drawnexperiment.h"
#include "fakeserializer.h"
#include "model/experimentlayout.h"
#include "platform/recordingdc.h"
#include "platform/view.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using Op = CRecordingDC::Op;

// Plays the setup form's part in Apply: takes over the experiment time on hint 1.
struct FormStandIn : CView {
    explicit FormStandIn(CExperimentDocument& d) : doc(d) {}
    void OnUpdate(CView*, long hint) override {
        // Recorded before the reaction, so a test can compare the exact sequence of updates.
        hints.push_back(hint);
        // Hints are bit flags and may arrive combined, so the bit is tested rather than the whole
        // value.
        if (hint & Hint::kExpTime) doc.SetExperimentTime(formTime);
    }
    CExperimentDocument& doc;
    int formTime = 0;
    std::vector<long> hints;
};

// The moment of a local date and time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // -1 leaves it to mktime whether daylight saving time applies. The zero from the initialiser
    // would mean standard time and shift summer moments by an hour.
    when.tm_isdst = -1;
    return std::mktime(&when);
}

using DocTest = DrawnExperimentFixture;

}  // namespace

TEST_F(DocTest, NewExperimentHasNoIntervals) {
    EXPECT_EQ(doc.IntervalCount(), 0);
    EXPECT_EQ(doc.CurrentChannel(), 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(doc.Path().empty());
}

TEST_F(DocTest, AddUnitNextToAnInterval) {
    // An interval from column 300 to 400 on channel 0; each case drags one band.
    struct Case {
        const char* what;
        int x0, x1;
        int result;
    };
    // Both end columns belong to an interval, so sharing column 300 or 400 is already an overlap.
    // The nearest bands accepted end at 299 or start at 401.
    const Case cases[] = {
        {"overlapping", 350, 450, CExperimentDocument::kIntervalOverlap},
        {"inside", 320, 380, CExperimentDocument::kIntervalOverlap},
        {"touching on the right", 400, 500, CExperimentDocument::kIntervalOverlap},
        {"touching on the left", 200, 300, CExperimentDocument::kIntervalOverlap},
        {"the same band again (a click)", 300, 400, CExperimentDocument::kIntervalOverlap},
        {"one pixel clear on the right", 401, 500, CExperimentDocument::kIntervalAdded},
        {"one pixel clear on the left", 200, 299, CExperimentDocument::kIntervalAdded},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty experiment; otherwise a band added by an earlier case
        // could decide a later one. The new document needs its time set and its layout made again
        // before the drag.
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(60'000);
        layout.Layout(doc, kRow);
        ASSERT_EQ(Drag(0, 300, 400), CExperimentDocument::kIntervalAdded);
        ASSERT_EQ(doc.IntervalCount(), 1);

        EXPECT_EQ(Drag(0, c.x0, c.x1), c.result) << c.what;
        EXPECT_EQ(doc.IntervalCount(), c.result == CExperimentDocument::kIntervalAdded ? 2 : 1) << c.what;
    }
}

TEST_F(DocTest, OverlapIsPerChannel) {
    ASSERT_EQ(Drag(0, 300, 400), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(Drag(1, 300, 400), CExperimentDocument::kIntervalAdded);
}

TEST_F(DocTest, AddUnitComputesTimesFromTheBand) {
    // The form is registered as a view to record the hint that drawing an interval sends.
    FormStandIn form(doc);
    doc.AddView(&form);

    // Columns 1 to 999 span 998 steps, and a column x stands for 60000 × (x − 1) / 998 ms. The
    // first column is therefore exactly 0 and the last exactly the experiment time.
    ASSERT_EQ(Drag(2, 1, 999), CExperimentDocument::kIntervalAdded);  // first column to last
    const CInterval& unit = *doc.Intervals().back();
    EXPECT_EQ(unit.m_nChannel, 2);
    EXPECT_EQ(unit.m_nStart, 0);
    EXPECT_EQ(unit.m_nStop, 60'000);
    EXPECT_EQ(unit.m_nDuration, 60'000);
    // 60000 ms at 20 ms a tick.
    EXPECT_EQ(unit.m_nStopTick, 3'000);
    EXPECT_FLOAT_EQ(unit.m_fStop, 1.0f);
    EXPECT_EQ(layout.PlaceOf(unit).rect, (CRect{1, 351, 999, 379}));
    // A channel without a drug gives the interval its own number as a name, counted from 1 and
    // padded to four digits: channel 2 becomes "0003".
    EXPECT_EQ(unit.Drug(), "0003");
    EXPECT_TRUE(doc.IsModified());
    // Both flags come in a single update, not in two.
    EXPECT_EQ(form.hints, std::vector<long>{Hint::kRefillTimetable | Hint::kChannelIntervals});

    ASSERT_EQ(Drag(0, 500, 600), CExperimentDocument::kIntervalAdded);
    // 60000 × 499/998 = 30000; 60000 × 599/998 = 36012.02
    EXPECT_EQ(doc.Intervals().back()->m_nStart, 30'000);
    EXPECT_EQ(doc.Intervals().back()->m_nStop, 36'012);
    EXPECT_EQ(doc.Intervals().back()->Drug(), "0001");

    // An interval drawn on a channel that has a drug takes it: one drug a channel.
    doc.Intervals().back()->SetDrug("KCl");
    ASSERT_EQ(Drag(0, 700, 800), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(doc.Intervals().back()->Drug(), "KCl");
}

TEST_F(DocTest, BandsCoveringNoTimeAddNothing) {
    // The result code tells only that the band was not refused; nothing is stored, as the count at
    // the end shows.
    EXPECT_EQ(Drag(0, 500, 500), CExperimentDocument::kIntervalAdded);  // no width
    doc.SetExperimentTime(100);                                  // one column ≈ 0.1 ms
    // Columns 600 and 601 are 60.02 and 60.12 ms, so in whole milliseconds the band starts and
    // ends at 60.
    EXPECT_EQ(Drag(0, 600, 601), CExperimentDocument::kIntervalAdded);
    doc.SetExperimentTime(60'000);
    layout.Layout(doc, {0, 100, 2, 200});  // a bar one column wide spans no time
    EXPECT_EQ(Drag(0, 1, 2), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(doc.IntervalCount(), 0);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocTest, TheFortyNinthIntervalIsRefused) {
    for (int i = 0; i < 48; ++i) {
        // Spreads the intervals over eight channels in six blocks: the last, i = 47, lies on
        // channel 7 from 110 to 120. Ten columns separate neighbouring blocks, so no overlap can
        // refuse one first.
        ASSERT_EQ(Drag(i % 8, 10 + 20 * (i / 8), 20 + 20 * (i / 8)), CExperimentDocument::kIntervalAdded) << i;
    }
    // Columns 900 to 950 are free on channel 7, so the limit is the one reason left to refuse.
    EXPECT_EQ(Drag(7, 900, 950), CExperimentDocument::kIntervalLimit);
    EXPECT_EQ(doc.IntervalCount(), 48);
}

TEST_F(DocTest, OpenedIntervalsCountAgainstTheLimit) {
    // Plays the file's part: the callback fills the document as reading would. Its ten intervals
    // all lie on channel 7, which the drags below avoid.
    files.onRead = [](CExperimentDocument& d) {
        d.SetExperimentTime(60'000);
        for (int i = 0; i < 10; ++i) d.AddInterval(*MakeUnit(7, i * 1'000, i * 1'000 + 500));
        return DocumentIoResult::Success();
    };
    ASSERT_TRUE(doc.OnOpenDocument("/data/ten.kdx"));
    EXPECT_EQ(doc.Path(), "/data/ten.kdx");
    layout.Layout(doc, kRow);
    // Ten opened and 38 drawn make 48. The next drag goes to channel 6, still empty, so overlap
    // cannot be the reason for its refusal.
    for (int i = 0; i < 38; ++i) {
        ASSERT_EQ(Drag(i % 6, 10 + 20 * (i / 6), 20 + 20 * (i / 6)), CExperimentDocument::kIntervalAdded) << i;
    }
    EXPECT_EQ(Drag(6, 900, 950), CExperimentDocument::kIntervalLimit);
}

TEST_F(DocTest, RemoveChannelUnitsKeepsTheOtherChannels) {
    doc.AddInterval(*MakeUnit(1, 0, 100));
    doc.AddInterval(*MakeUnit(2, 0, 100));
    // The two intervals of channel 1 are not neighbours in the list, so removal has to go on past
    // the first one; the others keep their order.
    doc.AddInterval(*MakeUnit(1, 200, 300));
    doc.AddInterval(*MakeUnit(3, 0, 100));
    doc.RemoveChannelIntervals(1);
    ASSERT_EQ(doc.IntervalCount(), 2);
    EXPECT_EQ(doc.Intervals().front()->m_nChannel, 2);
    EXPECT_EQ(doc.Intervals().back()->m_nChannel, 3);
}

TEST_F(DocTest, ApplyRescalesWhenTheExperimentTimeChanged) {
    FormStandIn form(doc);
    doc.AddView(&form);
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000));
    // The form reports double the current 60000 ms, so all times must double.
    form.formTime = 120'000;

    doc.ApplySetup();

    const CInterval& unit = *doc.Intervals().front();
    EXPECT_EQ(unit.m_nStart, 2'000);
    EXPECT_EQ(unit.m_nStop, 4'000);
    EXPECT_EQ(unit.m_nDuration, 2'000);
    // The ticks are worked out again from the new times: 2000 ms / 20 = 100 and 4000 ms / 20 =
    // 200.
    EXPECT_EQ(unit.m_nStartTick, 100);
    EXPECT_EQ(unit.m_nStopTick, 200);
    EXPECT_EQ(doc.PreviousExperimentTime(), 60'000);
    EXPECT_TRUE(doc.IsModified());
    // The form's time is fetched first, since the scale depends on it. The refill hint is sent
    // because the times changed, and it precedes the storing one.
    EXPECT_EQ(form.hints,
              (std::vector<long>{Hint::kExpTime, Hint::kRefillTimetable, Hint::kStoreTimetable}));
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"repaint"}));
}

TEST_F(DocTest, ApplyLeavesTimesAloneWithoutAPreviousExperimentTime) {
    struct Case {
        int before, after;
    };
    // A zero on either side gives no usable ratio, and equal times need no scaling. In all three
    // cases the refill hint is left out too.
    for (const Case c : {Case{0, 60'000}, Case{60'000, 0}, Case{60'000, 60'000}}) {
        FormStandIn form(doc);
        doc.AddView(&form);
        doc.RemoveAllIntervals();
        doc.AddInterval(*MakeUnit(0, 1'000, 2'000));
        doc.SetExperimentTime(c.before);
        form.formTime = c.after;

        doc.ApplySetup();

        EXPECT_EQ(doc.Intervals().front()->m_nStop, 2'000) << c.before << " -> " << c.after;
        EXPECT_EQ(form.hints, (std::vector<long>{Hint::kExpTime, Hint::kStoreTimetable}));
        // The document outlives this form, which is destroyed at the end of the pass. Left
        // registered, it would be called through a dangling pointer in the next one.
        doc.RemoveView(&form);
    }
}

// Rescaled times land on the hundredths the Setup Window shows, so that the
// file holds what it shows; a half hundredth rounds up.
TEST_F(DocTest, RescaleRoundsToTheHundredth) {
    doc.AddInterval(*MakeUnit(0, 333, 12'345));
    doc.RescaleIntervals(60'000, 10'000);  // r = 1/6: 55.5 → 60, 2057.5 → 2060
    EXPECT_EQ(doc.Intervals().front()->m_nStart, 60);
    EXPECT_EQ(doc.Intervals().front()->m_nStop, 2'060);
    // The duration is the difference of the rounded ends, 2060 − 60. Scaling the old 12012 ms by
    // itself would give 2002 and no longer match them.
    EXPECT_EQ(doc.Intervals().front()->m_nDuration, 2'000);
    doc.AddInterval(*MakeUnit(1, 30, 50));
    // Only the ratio of the two arguments counts, so 2 and 1 halve the times whatever the
    // experiment time is.
    doc.RescaleIntervals(2, 1);  // 15 → 20, 25 → 30
    EXPECT_EQ(doc.Intervals().back()->m_nStart, 20);
    EXPECT_EQ(doc.Intervals().back()->m_nStop, 30);
}

// A damaged file's times scaled far beyond int's range saturate, and so does
// the duration between them, instead of overflowing.
TEST_F(DocTest, RescalingADamagedFileSaturates) {
    doc.AddInterval(*MakeUnit(0, -2'000'000'000, 2'000'000'000));
    // Ten times the start is −20000000000, far below INT_MIN. The saturated ends lie 4294967295
    // apart, which does not fit in an int either.
    doc.RescaleIntervals(1, 10);
    const CInterval& unit = *doc.Intervals().front();
    EXPECT_EQ(unit.m_nStart, INT_MIN);
    EXPECT_EQ(unit.m_nStop, INT_MAX);
    EXPECT_EQ(unit.m_nDuration, INT_MAX);
}

// A channel's row names one drug, its last interval's, as the setup form
// shows it: a band drawn after the timetable's rows names its own.
TEST_F(DocTest, EachRowNamesItsLastIntervalsDrug) {
    // Two names on one channel, as a file from elsewhere may hold them; an
    // interval drawn there takes the name the row shows.
    doc.AddInterval(*MakeUnit(2, 0, 1'000, "Ringer"));
    doc.AddInterval(*MakeUnit(5, 0, 1'000, "KCl"));
    doc.AddInterval(*MakeUnit(2, 2'000, 3'000, "Ringer (control)"));
    ASSERT_EQ(Drag(2, 500, 600), CExperimentDocument::kIntervalAdded);
    EXPECT_EQ(doc.Intervals().back()->Drug(), "Ringer (control)");
    // Channels 0 and 9 hold no intervals and give an empty name rather than a failure.
    const std::pair<int, std::string_view> cases[] = {{2, "Ringer (control)"}, {5, "KCl"}, {0, ""}, {9, ""}};
    for (const auto& [channel, drug] : cases) EXPECT_EQ(doc.ChannelDrug(channel), drug) << channel;

    // Drops what was recorded earlier, so the names below come from this one drawing.
    dc.Clear();
    layout.Draw(doc, &dc);
    std::vector<std::string> names;
    for (const auto& r : dc.Records(Op::DrawText)) {
        // Leaves out the fixed labels, matched in the spelling in which they are drawn. What
        // remains is one drug name per occupied row, although channel 2 holds three intervals with
        // two different names.
        if (r.text.rfind("Channal", 0) != 0 && r.text != "Drug:") names.push_back(r.text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ringer (control)", "KCl"}));
}

TEST_F(DocTest, SaveAsksForAFileOnlyTheFirstTime) {
    doc.SetTitle("Vantor1");
    doc.SetModifiedFlag();
    // Answers are used up in order; nullopt is a cancelled dialog.
    ui.saveAnswers = {std::nullopt, "/data/first.kdx"};

    doc.OnFileSave();  // cancelled
    EXPECT_TRUE(files.writes.empty());
    EXPECT_TRUE(doc.IsModified());

    doc.OnFileSave();
    doc.SetModifiedFlag();
    doc.OnFileSave();  // no dialog: the same file

    // One dialog for the cancelled save and one for the first that succeeded. The third save took
    // the path from the document.
    EXPECT_EQ(ui.saveDialogs.size(), 2u);
    EXPECT_EQ(files.writes, (std::vector<std::string>{"/data/first.kdx", "/data/first.kdx"}));
    EXPECT_EQ(doc.Path(), "/data/first.kdx");
    EXPECT_FALSE(doc.IsModified());

    const FileDialogOptions& options = ui.saveDialogs[0];
    EXPECT_EQ(options.defaultExtension, ".kdx");
    EXPECT_EQ(options.initialName, "Vantor1.kdx") << "the experiment's title";
    EXPECT_EQ(options.filter, "Vantor Experiment(*.kdx)|*.kdx||");
    EXPECT_TRUE(options.hideReadOnly);
    EXPECT_TRUE(options.overwritePrompt);
}

TEST_F(DocTest, SaveAsWritesACopyAndSaveKeepsItsPath) {
    const std::time_t moment = LocalTime(2026, 12, 14, 11, 44, 44);
    // A fixed clock makes the proposed name predictable: 2026-12-14 11:44:44 becomes 261214114444.
    doc.SetClock([moment] { return moment; });

    struct Case {
        const char* what;
        std::string pathBefore;
        std::vector<std::optional<std::string>> answers;
        std::vector<std::string> writes;
    };
    // A new experiment needs two answers, because Save As does not give it a path and the Save
    // after it still asks. An opened one needs a single answer, as Save goes to its own path.
    const Case cases[] = {
        {"new experiment", "", {"/data/copy.kdx", "/data/main.kdx"},
         {"/data/copy.kdx", "/data/main.kdx"}},
        {"opened experiment", "/data/opened.kdx", {"/data/copy.kdx"},
         {"/data/copy.kdx", "/data/opened.kdx"}},
    };
    for (const Case& c : cases) {
        ui.saveDialogs.clear();
        files.writes.clear();
        doc.SetPath(c.pathBefore);
        ui.saveAnswers.assign(c.answers.begin(), c.answers.end());

        doc.OnFileSaveAs();
        EXPECT_EQ(doc.Path(), c.pathBefore) << c.what;
        doc.OnFileSave();  // asks only when there was no path

        ASSERT_FALSE(ui.saveDialogs.empty());
        EXPECT_EQ(ui.saveDialogs[0].initialName, "261214114444") << c.what;
        EXPECT_EQ(ui.saveDialogs.size(), c.answers.size()) << c.what;
        EXPECT_EQ(files.writes, c.writes) << c.what;
    }
}

// A copy leaves the experiment's own file old: closing must still ask to
// save. Only a Save As to that very file, however it is named, saves it.
TEST_F(DocTest, SaveAsKeepsTheExperimentModifiedUnlessItWroteItsOwnFile) {
    TempDir temp;
    const fs::path own = temp / "own.kdx";
    // These files are really created, because links and ".." can be compared only by what they
    // lead to on disk.
    std::ofstream(own) << "saved";
    std::ofstream(temp / "other.kdx") << "another experiment";
    fs::create_symlink("own.kdx", temp / "link.kdx");
    const std::string folderName = temp.Path().filename().string();
    struct Case {
        const char* what;
        std::string ownPath;  // empty: never saved
        bool modifiedBefore;
        fs::path saveAs;
        bool modifiedAfter;
    };
    // The flag is cleared when the target is the experiment's own file, whatever the spelling. In
    // each case the path stays as it was, and a copy of an unchanged experiment does not mark it
    // modified.
    const Case cases[] = {
        {"a copy", own, true, temp / "copy.kdx", true},
        {"over another file", own, true, temp / "other.kdx", true},
        {"a copy of an unchanged experiment", own, false, temp / "copy.kdx", false},
        {"a new experiment's copy", "", true, temp / "copy.kdx", true},
        {"its own file", own, true, own, false},
        {"its own file named another way", own, true, temp / ".." / folderName / "." / "own.kdx", false},
        {"its own file through a link", own, true, temp / "link.kdx", false},
    };
    for (const Case& c : cases) {
        doc.SetPath(c.ownPath);
        doc.SetModifiedFlag(c.modifiedBefore);
        ui.saveAnswers = {c.saveAs.string()};
        doc.OnFileSaveAs();
        EXPECT_EQ(doc.IsModified(), c.modifiedAfter) << c.what;
        EXPECT_EQ(doc.Path(), c.ownPath) << c.what;
    }
}

TEST_F(DocTest, FailedFirstSaveAsksAgainNextTime) {
    doc.SetModifiedFlag();
    files.writeResult = DocumentIoResult::Failure("Permission denied.");
    // Two answers, because the failed path must not be kept: the second save has to ask again and
    // receives the other one.
    ui.saveAnswers = {"/readonly/a.kdx", "/data/a.kdx"};

    doc.OnFileSave();
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.Path().empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("Permission denied."), std::string::npos);

    files.writeResult = DocumentIoResult::Success();
    doc.OnFileSave();
    EXPECT_EQ(doc.Path(), "/data/a.kdx");
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocTest, FailedOpenLeavesNothingOpen) {
    // This interval belongs to the experiment open before. A failed open must leave neither it nor
    // the partly read one.
    ASSERT_EQ(Drag(0, 100, 200), CExperimentDocument::kIntervalAdded);
    files.onRead = [](CExperimentDocument& d) {
        d.AddInterval(*MakeUnit(0, 0, 100));  // partly read, then the file ends
        return DocumentIoResult::Failure("The file ends inside an interval.");
    };
    EXPECT_FALSE(doc.OnOpenDocument("/data/bad.kdx"));
    EXPECT_EQ(doc.IntervalCount(), 0);
    EXPECT_TRUE(doc.Path().empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("The file ends inside an interval."), std::string::npos);
}

TEST(DocNameTest, SaveAsNameIsLocalDateAndTime) {
    // Month, day and time are padded to two digits; without that, names would vary in length and
    // not sort by date.
    EXPECT_EQ(CExperimentDocument::SaveAsName(LocalTime(2026, 1, 5, 7, 8, 9)), "260105070809");
}

/*
 * Exercises the text route by which a channel's intervals leave and enter an experiment.
 * IntervalsAsText writes tab-separated start, stop and drug lines, ParseIntervalsText turns such
 * text into rows that keep their line number, and PasteIntervals applies text to the selected
 * channel. A refused paste gives one reason, which appears both in the returned sentence and in
 * the message shown to the user. Encoded documents are compared before and after to show that a
 * refusal changes nothing.
 */
#include "model/intervalclipboard.h"

#include <gtest/gtest.h>

#include "fakeserializer.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"

namespace {

// Times are in milliseconds and the channel counts from zero, while the messages count channels
// from one.
std::unique_ptr<CInterval> Unit(int channel, int start, int stop, const char* drug) {
    auto unit = std::make_unique<CInterval>(channel);
    unit->SetTimes(start, stop);
    unit->SetDrug(drug);
    return unit;
}

class IntervalClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        // This limit of 60 s is what refuses the row from 50 to 61 further down.
        doc.SetExperimentTime(60'000);
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
};

}  // namespace

TEST_F(IntervalClipboardTest, CopiesTheChannelInStartOrderWithItsDrugsOnOneLineEach) {
    // Added out of start order and with a tab in the drug: copied as it is, the tab would split
    // the name into a fourth column, so it becomes a space.
    doc.AddInterval(*Unit(2, 30'000, 40'000, "Wash\tout"));
    doc.AddInterval(*Unit(0, 1'000, 2'000, "other channel"));
    doc.AddInterval(*Unit(2, 10'000, 20'500, "KCl"));
    EXPECT_EQ(IntervalsAsText(doc, 2),
              "00:00:10.00\t00:00:20.50\tKCl\n00:00:30.00\t00:00:40.00\tWash out\n");
    EXPECT_EQ(IntervalsAsText(doc, 5), "");
}

TEST(IntervalsTextTest, ReadsWhatSpreadsheetsWrite) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::tuple<int, int, std::string, int>> rows;  // start, stop, drug, line
    };
    const Case cases[] = {
        {"ours", "00:00:10.00\t00:00:20.50\tKCl\n", {{10'000, 20'500, "KCl", 1}}},
        {"CRLF line ends, seconds as numbers, a blank line",
         "10\t20\tKCl\r\n\r\n30.5\t40,25\tATP\r\n",
         {{10'000, 20'000, "KCl", 1}, {30'500, 40'250, "ATP", 3}}},
        {"column titles, a quoted drug, empty cells after the last column",
         "start\tstop\tdrug\n0:00:01\t1:02.5\t\"a \"\"b\"\"\"\t\t\n",
         {{1'000, 62'500, "a \"b\"", 2}}},
        {"no drug column, CR line ends, hours, fractions rounded to the hundredth",
         "1:00:00\t01:00:00.005\r2\t3.994\r",
         {{3'600'000, 3'600'010, "", 1}, {2'000, 3'990, "", 2}}},
    };
    for (const Case& c : cases) {
        const PastedRows parsed = ParseIntervalsText(c.text);
        EXPECT_EQ(parsed.error, "") << c.what;
        std::vector<std::tuple<int, int, std::string, int>> rows;
        for (const PastedRow& row : parsed.rows)
            rows.emplace_back(row.start, row.stop, row.drug, row.line);
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(IntervalsTextTest, NamesTheRowThatIsNotStartStopAndDrug) {
    // Title cells that are passed over on the first line are refused on row 2. Minutes of 61 and
    // hours of 24 are out of range, a decimal point needs digits after it, and a number too large
    // for a 32-bit int is refused rather than wrapped.
    const std::pair<const char*, const char*> cases[] = {
        {"10\t20\tKCl\nabc\t30\tATP\n", "row 2: \"abc\" is not a time"},
        {"10\t20\tKCl\t4\n", "row 1: not start, stop and drug (4 columns)"},
        {"10\n", "row 1: not start, stop and drug (1 columns)"},
        {"10\t-20\n", "row 1: \"-20\" is not a time"},
        {"00:61:00\t00:62:00\n", "row 1: \"00:61:00\" is not a time"},
        {"24:00:00\t24:00:01\n", "row 1: \"24:00:00\" is not a time"},
        {"10.\t20\n", "row 1: \"10.\" is not a time"},
        {"99999999999\t1\n", "row 1: \"99999999999\" is not a time"},
        {"10\t20\tKCl\nstart\tstop\n", "row 2: \"start\" is not a time"},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ(ParseIntervalsText(text).error, error) << text;
}

TEST_F(IntervalClipboardTest, APasteReplacesTheSelectedChannelOrIsRefusedWithTheTimetablesWords) {
    doc.AddInterval(*Unit(1, 5'000, 6'000, "old"));
    doc.AddInterval(*Unit(3, 1'000, 2'000, "kept"));
    doc.SelectChannel(1);

    // Rows given out of order are stored by start. The channel's old interval goes, and the new
    // ones follow channel 3's in the list.
    const PasteResult pasted = PasteIntervals(doc, "30\t40\tATP\n10\t20\tATP\n");
    ASSERT_TRUE(pasted.pasted);
    EXPECT_EQ(pasted.said, "Pasted 2 intervals on channel 2");
    std::vector<std::tuple<int, int, int, std::string>> units;
    for (const auto& u : doc.Intervals())
        units.emplace_back(u->m_nChannel, u->m_nStart, u->m_nStop, std::string(u->Drug()));
    EXPECT_EQ(
        units,
        (std::vector<std::tuple<int, int, int, std::string>>{
            {3, 1'000, 2'000, "kept"}, {1, 10'000, 20'000, "ATP"}, {1, 30'000, 40'000, "ATP"}}));
    EXPECT_EQ(doc.Events().GetSize(), 6)
        << "compiled, as Apply does: three intervals open and close";
    EXPECT_TRUE(doc.IsModified());

    // Taken after the successful paste: each refusal must leave exactly this state, which is also
    // why the cases can share one document.
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    const std::pair<const char*, const char*> refusals[] = {
        // Rows named as the text numbers them, though they are checked in time order.
        {"30\t40\tA\n10\t35\tA\n", "row 1: starts before row 2 ends"},
        {"50\t61\tA\n", "row 1: ends after the experiment time"},
        {"10\t10\tA\n", "row 1: zero length"},
        {"x\t1\n", "row 1: \"x\" is not a time"},
        {"", "the clipboard holds no rows of start, stop and drug"},
    };
    // A first row of x and 1 is not passed over as titles, since its second cell is a time; it is
    // refused for the x.
    for (const auto& [text, reason] : refusals) {
        const PasteResult refused = PasteIntervals(doc, text);
        EXPECT_FALSE(refused.pasted) << text;
        EXPECT_EQ(refused.said, "Nothing pasted on channel 2 (" + std::string(reason) + ")");
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back().text, "illegal data! (" + std::string(reason) + ")");
        EXPECT_EQ(EncodeExperiment(doc), bytes) << text << ": nothing changed";
    }
}

// A channel carries one drug, and the file holds at most 24 bytes of it.
TEST_F(IntervalClipboardTest, APasteLeavesTheChannelOneWholeDrugOrIsRefused) {
    struct Case {
        const char* what;
        int channel;
        std::string text;
        std::vector<std::string> drugs;  // the channel's after the paste
        std::string refusal;             // the reason given instead
    };
    // An empty refusal marks a case that must succeed. Channel 5 has no drug to keep, so it gets
    // its number counted from one in four digits, 0006. The micro sign takes two bytes in UTF-8,
    // so the 23 characters of the Rin name fill exactly 24 bytes. SetDrug cuts a longer name, but
    // a paste refuses it. The blank line puts KCl on row 3.
    const Case cases[] = {
        {"one drug named", 1, "10\t20\tATP\n30\t40\tATP\n", {"ATP", "ATP"}, ""},
        {"no drug column: the channel keeps its drug",
         1,
         "10\t20\n30\t40\n",
         {"Ringer", "Ringer"},
         ""},
        {"no drug column on a channel without intervals: a drawn interval's name",
         5,
         "10\t20\n",
         {"0006"},
         ""},
        {"rows without a drug take the drug the others name",
         1,
         "10\t20\n30\t40\tATP\n",
         {"ATP", "ATP"},
         ""},
        {"a drug of as many bytes as the file holds",
         1,
         "10\t20\tAcetylcholine 10 \u00b5M Rin\n",
         {"Acetylcholine 10 \u00b5M Rin"},
         ""},
        {"two drugs",
         1,
         "10\t20\tATP\n\n30\t40\tKCl\n",
         {"Ringer"},
         "row 3: \"KCl\" is a second drug (row 1 names \"ATP\"); a channel carries one drug"},
        {"a drug longer than the file holds",
         1,
         "10\t20\tAcetylcholine chloride 10 \u00b5M in Ringer\n",
         {"Ringer"},
         "row 1: the drug \"Acetylcholine chloride 10 \u00b5M in Ringer\" is longer than the 24 "
         "bytes the file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one document, so each starts again from the same intervals: Ringer on
        // channel 1, and one on channel 3 that no paste may touch.
        doc.RemoveAllIntervals();
        doc.AddInterval(*Unit(1, 5'000, 6'000, "Ringer"));
        doc.AddInterval(*Unit(3, 1'000, 2'000, "kept"));
        doc.SelectChannel(c.channel);
        ui.messages.clear();
        const std::vector<std::uint8_t> before = EncodeExperiment(doc);

        const PasteResult result = PasteIntervals(doc, c.text);
        std::vector<std::string> drugs;
        for (const CInterval* unit : doc.ChannelIntervals(c.channel)) drugs.emplace_back(unit->Drug());
        EXPECT_EQ(drugs, c.drugs);
        EXPECT_EQ(doc.ChannelDrug(3), "kept");
        EXPECT_EQ(result.pasted, c.refusal.empty());
        const std::string channel = "channel " + std::to_string(c.channel + 1);
        if (c.refusal.empty()) {
            EXPECT_EQ(result.said, "Pasted " + std::to_string(c.drugs.size()) + " interval" +
                                       (c.drugs.size() == 1 ? "" : "s") + " on " + channel);
            EXPECT_TRUE(ui.messages.empty());
        } else {
            EXPECT_EQ(result.said, "Nothing pasted on " + channel + " (" + c.refusal + ")");
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text, "illegal data! (" + c.refusal + ")");
            EXPECT_EQ(EncodeExperiment(doc), before) << "nothing changed";
        }
    }
}

TEST_F(IntervalClipboardTest, APasteBeyondTheIntervalLimitIsRefused) {
    // 47 intervals, the last from 46,000 to 46,500 ms, leave room for one more. Both pasted rows
    // are valid by themselves and end within the 60 s, so only the count 47 + 2 = 49 refuses them,
    // and the row that would still fit is not stored either.
    for (int i = 0; i < 47; ++i) doc.AddInterval(*Unit(0, i * 1'000, i * 1'000 + 500, "a"));
    doc.SelectChannel(1);
    const PasteResult result = PasteIntervals(doc, "50\t51\n52\t53\n");
    EXPECT_FALSE(result.pasted);
    // The limit has its own opening in place of "illegal data!", while the reason in parentheses
    // is the same in both texts.
    EXPECT_EQ(ui.messages.back().text,
              "Perfusion degree already maximum! (2 rows make 49 in the experiment, more than 48)");
    EXPECT_EQ(result.said,
              "Nothing pasted on channel 2 (2 rows make 49 in the experiment, more than 48)");
    EXPECT_EQ(doc.IntervalCount(), 47);
}

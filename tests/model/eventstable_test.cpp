/*
 * Checks the export of an experiment's intervals as a tab-separated table with a JSON sidecar. The
 * fixture opens a new document, the tests add intervals to it, and PlanEventsTable turns them into
 * two texts in memory. WriteEventsTable is tested apart from that with short literal texts, so
 * those tests are about files and messages alone: it returns an empty string on success and
 * otherwise a message naming the path that failed.
 */
#include "model/eventstable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "eventstablecheck.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

class PlanEventsTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        // Ten milliseconds short of a day, so that the latest interval used here, which ends at
        // 86399.989 s, still lies inside the experiment.
        doc.SetExperimentTime(86'399'990);
    }

    ScriptedUiServices ui;
    FakeSerializer serializer;
    CExperimentDocument doc{ui, serializer};
};

}  // namespace

// Created out of order on several channels: the rows come by onset, then
// channel, each to the millisecond (a float would lose the last digits of the
// late one), drugs kept whole but for the characters that would split a row.
TEST_F(PlanEventsTableTest, RowsAreTheIntervalsToTheMillisecondInOnsetOrder) {
    doc.AddInterval(*MakeUnit(7, 86'399'000, 86'399'989, "late"));
    // Channels count from 0 in the document and from 1 in the table, so channel 2 is written as 3.
    // The tab in the name becomes a space; left in, it would start another column.
    doc.AddInterval(*MakeUnit(2, 10'000, 10'250, "ACh\t10 uM"));
    doc.AddInterval(*MakeUnit(0, 10'000, 20'000, "KCl"));
    // Each line-breaking character becomes a space of its own, so \r\n leaves two between a and b.
    doc.AddInterval(*MakeUnit(2, 1, 2, "a\r\nb"));
    doc.AddInterval(*MakeUnit(5, 0, 60'000));
    doc.AddInterval(*MakeUnit(0, 30'001, 30'999, "KCl"));

    EXPECT_EQ(PlanEventsTable(doc).tsv,
              "onset\tduration\ttrial_type\tchannel\n"
              "0.000\t60.000\tn/a\t6\n"
              "0.001\t0.001\ta  b\t3\n"
              "10.000\t10.000\tKCl\t1\n"
              "10.000\t0.250\tACh 10 uM\t3\n"
              "30.001\t0.998\tKCl\t1\n"
              "86399.000\t0.989\tlate\t8\n");
}

TEST_F(PlanEventsTableTest, SidecarIsJsonDescribingEveryColumn) {
    // The quotes must be escaped inside a JSON string, and a byte 0xFF cannot occur in valid
    // UTF-8.
    doc.AddInterval(*MakeUnit(0, 1'000, 2'000, "KCl \"1 mM\" \xff"));
    const EventsTable table = PlanEventsTable(doc);
    ExpectSidecarDescribes(table.tsv, table.sidecar, {"onset", "duration"});
    EXPECT_EQ(PlanEventsTable(CExperimentDocument(ui, serializer)).tsv,
              "onset\tduration\ttrial_type\tchannel\n")
        << "an empty experiment still has its header";
}

TEST(ExactSeconds, WritesTheCountDigitForDigit) {
    struct Case {
        std::int64_t count;
        int decimals;
        const char* text;
    };
    // The count is in units of the last decimal, so 539 with 6 decimals is padded to 0.000539.
    // INT64_MIN is a case of its own because its positive counterpart does not fit in 64 bits, so
    // plain negation would overflow.
    const Case cases[] = {
        {0, 3, "0.000"},          {250, 3, "0.250"},
        {10'000, 3, "10.000"},    {86'399'989, 3, "86399.989"},
        {539, 6, "0.000539"},     {1'234'567, 6, "1.234567"},
        {-1'500, 6, "-0.001500"}, {INT64_MIN, 6, "-9223372036854.775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExactSeconds(c.count, c.decimals), c.text) << c.count;
}

TEST(SidecarPathOf, ReplacesOnlyTheFileNamesExtension) {
    EXPECT_EQ(SidecarPathOf("out.tsv"), "out.json");
    // The folder run.1 has a dot too. Without an extension on the file name, cutting at the path's
    // last dot would give /data/run.json.
    EXPECT_EQ(SidecarPathOf("/data/run.1/events.TSV"), "/data/run.1/events.json");
    EXPECT_EQ(SidecarPathOf("/data/run.1/events"), "/data/run.1/events.json");
}

TEST(WriteEventsTable, WritesBothFilesOrNamesTheOneThatFailed) {
    TempDir temp;
    const EventsTable table{"onset\n", "{}\n"};
    EXPECT_EQ(WriteEventsTable(temp / "a.tsv", table), "");
    EXPECT_EQ(ReadFileText(temp / "a.tsv"), "onset\n");
    EXPECT_EQ(ReadFileText(temp / "a.json"), "{}\n");

    const std::string missing = temp / "missing" / "a.tsv";
    EXPECT_EQ(WriteEventsTable(missing, table),
              missing + ": No such file or directory. Nothing was written.");

    // Its sidecar would be the table itself.
    const std::string json = temp / "b.json";
    EXPECT_NE(WriteEventsTable(json, table).find(json + ": "), std::string::npos);
    EXPECT_FALSE(fs::exists(json));
}

namespace {

// A write that finds the disk full once the sidecar's JSON comes.
ssize_t FullAtTheSidecar(int fd, const void* data, std::size_t size) {
    // The size is tested first, as an empty write has no first byte to look at. The table's text
    // starts with 'o' and goes on to the real write.
    if (size > 0 && *static_cast<const char*>(data) == '{') {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

}  // namespace

// The table is written with its sidecar or not at all: a full disk at the
// sidecar leaves neither file, or the pair written before as it was.
TEST(WriteEventsTable, AFullDiskAtTheSidecarWritesNeitherFile) {
    for (const bool pairBefore : {false, true}) {
        SCOPED_TRACE(pairBefore ? "a pair written before" : "no files before");
        TempDir temp;
        const std::string tsv = temp / "a.tsv", json = temp / "a.json";
        if (pairBefore) {
            ASSERT_EQ(WriteEventsTable(tsv, {"onset\told\n", "{\"old\": 1}\n"}), "");
        }

        // The message must name the sidecar, although the path passed in is the table's.
        EXPECT_EQ(WriteEventsTable(tsv, {"onset\n", "{}\n"}, {FullAtTheSidecar}),
                  json + ": No space left on device. Nothing was written.");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.Path()))
            names.push_back(entry.path().filename());
        // Directory order is unspecified, hence the sort. Listing the whole folder also shows a
        // temporary file left behind.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> left =
            pairBefore ? std::vector<std::string>{"a.json", "a.tsv"} : std::vector<std::string>{};
        EXPECT_EQ(names, left);
        if (pairBefore) {
            EXPECT_EQ(ReadFileText(tsv), "onset\told\n");
            EXPECT_EQ(ReadFileText(json), "{\"old\": 1}\n");
        }
    }
}

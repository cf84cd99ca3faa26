/*
 * Runs the tool's export command on run records and experiment files, and checks the events
 * tables, their JSON sidecars, the drawn pages and the exit codes. Experiments are first built
 * from JSON by the tool itself, in the test's own folder. For a real run, an emulator is started
 * as a child process, the run writes a record, and the exported rows are compared with onsets and
 * durations worked out separately from that record's state lines. The other tests use small inputs
 * whose expected output is written out by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "childprocess.h"
#include "clitest.h"
#include "eventstablecheck.h"
#include "model/eventstable.h"
#include "runrecordreader.h"

namespace {

namespace fs = std::filesystem;

using ExportTest = CliTest;

// Each opening of a valve in the record's state lines before its end line,
// in onset order then channel: when it opened and how long it stayed open
// (until the line that closed it, or the end line).
struct Opening {
    std::int64_t onsetUs = 0;
    int channel = 0;  // 1-8
    std::int64_t durationUs = 0;
};
// Compares each state line with the one before it. A channel going from 0 to 1 adds an opening,
// and going back to 0 fills in its duration: open at 1000 us and closed at 301000 us gives 300000
// us. Lines are taken in record order and channels in rising order, which gives the promised
// sorting.
std::vector<Opening> Openings(const RunRecordContents& record) {
    std::vector<Opening> openings;
    // Holds the index of each channel's unfinished opening, not a pointer, because openings may
    // move its elements as it grows. The channels of before start closed, so a valve already open
    // in the first state line counts as opening there.
    std::array<std::optional<std::size_t>, 8> open;
    std::array<int, 8> before{};
    for (const RunRecordLine& line : record.states) {
        if (line.detail == "after stop") break;
        for (std::size_t c = 0; c < 8; ++c) {
            if (!before[c] && line.channels[c]) {
                open[c] = openings.size();
                openings.push_back({line.offsetUs, int(c) + 1, 0});
            } else if (before[c] && !line.channels[c]) {
                openings[*open[c]].durationUs = line.offsetUs - openings[*open[c]].onsetUs;
                open[c].reset();
            }
        }
        before = line.channels;
    }
    // What is still open here was never closed by a state line, so the end line closes it. at(0)
    // throws if the record has no end line, which is why the caller checks for exactly one first.
    for (const auto& still : open) {
        if (still)
            openings[*still].durationUs = record.ends.at(0).offsetUs - openings[*still].onsetUs;
    }
    return openings;
}

}  // namespace

// A run against the emulator: the table's onsets are its record's state
// lines, and its drugs are the experiment's only while the file is the one
// that ran.
TEST_F(ExportTest, ARealRunsRecordGivesItsMeasuredOnsets) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket});
    // The run can connect only once the emulator listens, so wait for its line before going on.
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 1000, "channels": [
        {"channel": 2, "drug": "KCl", "intervals": [[0, 300], [600, 800]]},
        {"channel": 5, "drug": "TTX", "intervals": [[200, 1000]]}]})");
    const fs::path record = dir / "run.csv";
    const CliResult run = Run({"run", file, "--device", "emulator:" + socket, "--record", record});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    emu.WriteLine("quit");
    ASSERT_EQ(emu.Wait(), 0);

    const RunRecordContents contents = ReadRunRecord(record);
    ASSERT_EQ(contents.ends.size(), 1u);
    const std::vector<Opening> openings = Openings(contents);
    // Planned onsets are 0 ms on channel 2, 200 ms on channel 5 and 600 ms on channel 2 again,
    // hence three openings and the drug order KCl, TTX, KCl below.
    ASSERT_EQ(openings.size(), 3u);

    const CliResult exported = Run({"export", record, dir / "run.tsv"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::vector<std::vector<std::string>> rows = TsvRows(ReadFileText(dir / "run.tsv"));
    ASSERT_EQ(rows.size(), openings.size() + 1);
    const char* const drugs[] = {"KCl", "TTX", "KCl"};
    for (std::size_t i = 0; i < openings.size(); ++i) {
        SCOPED_TRACE(i);
        // Row 0 is the header, so opening i is in row i + 1. Six decimals keep every microsecond
        // of the record, and the last column is a zero transit delay, as no rig is given.
        EXPECT_EQ(rows[i + 1],
                  (std::vector<std::string>{ExactSeconds(openings[i].onsetUs, 6),
                                            ExactSeconds(openings[i].durationUs, 6), drugs[i],
                                            std::to_string(openings[i].channel), "0.000000"}));
    }
    ExpectSidecarDescribes(ReadFileText(dir / "run.tsv"), ReadFileText(dir / "run.json"),
                           {"onset", "duration", "transit_delay"});

    // The experiment changed since: the same onsets, no drugs, and why.
    Build(
        R"({"experiment_time_ms": 1000, "channels": [{"channel": 2, "drug": "ACh", "intervals": [[0, 300]]}]})");
    // Build has just written over e.kdx, the same path that was run, so the record now points to a
    // file with other contents. The export still succeeds.
    ASSERT_EQ(Run({"export", record, dir / "changed.tsv"}).exitCode, 0);
    const std::vector<std::vector<std::string>> changed =
        TsvRows(ReadFileText(dir / "changed.tsv"));
    ASSERT_EQ(changed.size(), rows.size());
    for (std::size_t i = 1; i < changed.size(); ++i) {
        EXPECT_EQ(changed[i][0], rows[i][0]);
        EXPECT_EQ(changed[i][2], "n/a");
    }
    const std::string why =
        nlohmann::json::parse(ReadFileText(dir / "changed.json"))["trial_type"]["Description"];
    EXPECT_NE(why.find("changed since the run"), std::string::npos) << why;
}

TEST_F(ExportTest, AnExperimentGivesItsPlanWhateverTheExtensionsCase) {
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 3, "drug": "KCl", "intervals": [[1000, 2500]]}]})");
    const CliResult r = Run({"export", file, dir / "plan.TSV"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A plan is in whole milliseconds, so three decimals are enough: the interval 1000 to 2500
    // becomes onset 1.000 and duration 1.500. Unlike a record's table, it has no transit_delay
    // column.
    EXPECT_EQ(ReadFileText(dir / "plan.TSV"),
              "onset\tduration\ttrial_type\tchannel\n1.000\t1.500\tKCl\t3\n");
    ExpectSidecarDescribes(ReadFileText(dir / "plan.TSV"), ReadFileText(dir / "plan.json"),
                           {"onset", "duration"});
}

TEST_F(ExportTest, ExitCodesSayWhatWentWrongOnOneLine) {
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 1000]]}]})");
    // State 0x01 says channel 1 is open while its ch1 column says 0. The file is named .kdx, yet
    // the expected message is about record lines, so the contents decide how it is read, not the
    // extension.
    const fs::path damaged =
        Write("damaged.kdx",
              "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n"
              "run_id,,,,,,,,,,,,x\n"
              "state,0,12,0x01,0,0,0,0,0,0,0,0,event\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{"export", damaged, dir / "a.tsv"}, 2, ": line 3: ch1 \"0\" disagrees with state 0x01"},
        {{"export", Write("text.csv", "a,b\n"), dir / "a.tsv"},
         2,
         "neither a run record nor an experiment file"},
        {{"export", dir / "missing.kdx", dir / "a.tsv"}, 2, "No such file or directory"},
        {{"export", file, dir / "a.xls"}, 2, "unknown format; the formats known are .tsv, .pdf, .png, .svg"},
        {{"export", damaged, dir / "a.pdf"}, 2, ": line 3"},
        {{"export", file, dir / "no-folder" / "a.pdf"},
         1,
         "Cannot write \"" + (dir / "no-folder" / "a.pdf").string() + "\": No such file or directory."},
        {{"export", file, dir / "no-folder" / "a.tsv"},
         1,
         "cannot write " + (dir / "no-folder" / "a.tsv").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One newline in the whole error output means the message is a single, finished line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The failed exports to a.tsv must leave neither a table nor a sidecar behind.
    EXPECT_FALSE(fs::exists(dir / "a.tsv"));
    EXPECT_FALSE(fs::exists(dir / "a.json"));
}

// The experiment's page in each picture format, with the rig's delays when
// a rig is given; a run record has no page.
TEST_F(ExportTest, AnExperimentGivesItsPageAndARecordDoesNot) {
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 3, "drug": "KCl", "intervals": [[1000, 2500]]}]})");
    for (const char* name : {"page.pdf", "page.png", "page.svg"}) {
        const CliResult r = Run({"export", file, dir / name});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
    // rfind with position 0 matches only at the very start, so this tests the file's first bytes.
    EXPECT_EQ(ReadFileText(dir / "page.pdf").rfind("%PDF", 0), 0u);
    // A PNG file begins with one non-text byte before the letters, so they are read from index 1.
    EXPECT_EQ(ReadFileText(dir / "page.png").substr(1, 3), "PNG");
    EXPECT_NE(ReadFileText(dir / "page.svg").find("KCl"), std::string::npos);
    EXPECT_EQ(ReadFileText(dir / "page.svg").find("transit delay"), std::string::npos);

    // The delays are listed by channel, so channel 3 takes the third entry, 13.5, shown on the
    // page as 13.50 s.
    const fs::path rig = Write("rig.json", R"({"delay_s": [15, 15, 13.5, 0, 0, 0, 0, 0]})");
    ASSERT_EQ(Run({"export", file, dir / "rig.svg", "--rig", rig}).exitCode, 0);
    EXPECT_NE(ReadFileText(dir / "rig.svg").find("transit delay 13.50 s"), std::string::npos);

    // A complete record with its end line, so that the refusal below comes from the .pdf format
    // and not from a reading error.
    const fs::path record = Write("run.csv",
                                  "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n"
                                  "run_id,,,,,,,,,,,,20261215T130610Z-3fa9c2d1\n"
                                  "experiment,,,,,,,,,,,,/lab/cells.kdx\n"
                                  "checksum,,,,,,,,,,,,sha256:" + std::string(64, '0') + "\n"
                                  "unsaved_changes,,,,,,,,,,,,no\n"
                                  "wall_start,,,,,,,,,,,,2026-12-15T13:06:10.645044+00:00\n"
                                  "monotonic_start,,,,,,,,,,,,21050.565146969\n"
                                  "state,0,539,0x00,0,0,0,0,0,0,0,0,run start\n"
                                  "end,5,100000,,,,,,,,,,stopped\n");
    const CliResult r = Run({"export", record, dir / "run.pdf"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("a run record is exported as an events table (.tsv) only"), std::string::npos) << r.err;
}

/*
 * Checks how the text of a run record becomes an events table. ParseRunRecord turns the text into
 * a RunRecord or an error that starts with a line number, and RecordEventsTable turns that record
 * into a tab-separated table with a JSON sidecar. Its second argument carries either the
 * experiment's intervals, which supply the drug names, or the reason there are none.
 * ReadRecordExperiment gets such intervals from the experiment file named in the record, by way of
 * its checksum. Most tests edit copies of one sample record, kHeader followed by kRun, so their
 * expected values hang on its exact lines.
 */
#include "run/recordeventstable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "eventstablecheck.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "model/experimentfile.h"
#include "run/checksum.h"
#include "scripteduiservices.h"
#include "tempdir.h"

namespace {

const std::string kHeader =
    "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n"
    "run_id,,,,,,,,,,,,20261215T130610Z-3fa9c2d1\n"
    "experiment,,,,,,,,,,,,/lab/cells.kdx\n"
    "checksum,,,,,,,,,,,,sha256:422d5020219c45ceb0f80db9159a8e58676c18bbb0b092148cdac020f2a98e54\n"
    "unsaved_changes,,,,,,,,,,,,no\n"
    "wall_start,,,,,,,,,,,,2026-12-15T13:06:10.645044+00:00\n"
    "monotonic_start,,,,,,,,,,,,21050.565146969\n"
    "transit_delay_s,,,,15.00,0.00,13.50,0.00,0.00,0.00,0.00,0.00,\n"
    "transit_compensated,,,,,,,,,,,,yes\n"
    "pre_roll_s,,,,,,,,,,,,15.00\n";

// Channel 1 opens twice, channel 3 once and stays open to the end; channel 2
// opens only after the stop, which is no part of the run.
const std::string kRun =
    "state,0,539,0x00,0,0,0,0,0,0,0,0,run start\n"
    "state,0,1217,0x01,1,0,0,0,0,0,0,0,event\n"
    "mark,12,240388,,,,,,,,,,\"washout, begins\"\n"
    "state,500,10001304,0x04,0,0,1,0,0,0,0,0,event\n"
    "state,750,15000999,0x05,1,0,1,0,0,0,0,0,event\n"
    "state,800,16000000,0x04,0,0,1,0,0,0,0,0,event\n"
    "end,900,18000021,,,,,,,,,,stopped\n"
    "state,900,18000300,0x02,0,1,0,0,0,0,0,0,after stop\n";

// Fails the calling test with the parser's own error when the text is refused. It then returns an
// empty record, so the test carries on without reading an optional that holds nothing.
RunRecord Parsed(const std::string& text) {
    const RunRecordReading reading = ParseRunRecord(text);
    EXPECT_TRUE(reading.record) << reading.error;
    return reading.record.value_or(RunRecord{});
}

// The experiment that ran: two intervals on channel 1, one on channel 3,
// made out of start order.
const std::vector<RunContent::Interval> kIntervals = {{0, 15'000, 16'000, "ACh"},
                                                      {2, 10'000, 20'000, "TTX"},
                                                      {0, 0, 10'000, "KCl"},
                                                      {3, 0, 1'000, "unused"}};

// The sidecar is JSON keyed by column name. The trial_type description is where the table explains
// missing drug names, so the tests look for the reason there.
std::string TrialTypeDescription(const EventsTable& table) {
    return nlohmann::json::parse(table.sidecar)["trial_type"]["Description"];
}

}  // namespace

TEST(RecordEventsTable, OnsetsAndDurationsAreTheStateLinesOffsetsExactly) {
    // Offsets are microseconds and the table shows seconds with six decimals, so no digit is lost.
    // Channel 1 opens at 1217 and is gone from the state at 10001304, which gives onset 0.001217
    // and duration 10.000087. Channel 3 is still open at the end line, so it lasts 18000021 -
    // 10001304 = 7998717, or 7.998717. The end line's offset counts here, not that of the state
    // sent after the stop.
    const EventsTable table =
        RecordEventsTable(Parsed(kHeader + kRun), {std::nullopt, "it is gone"});
    EXPECT_EQ(table.tsv,
              "onset\tduration\ttrial_type\tchannel\ttransit_delay\n"
              "0.001217\t10.000087\tn/a\t1\t15.000000\n"
              "10.001304\t7.998717\tn/a\t3\t13.500000\n"
              "15.000999\t0.999001\tn/a\t1\t15.000000\n");
    ExpectSidecarDescribes(table.tsv, table.sidecar, {"onset", "duration", "transit_delay"});
    const nlohmann::json sidecar = nlohmann::json::parse(table.sidecar);
    // The onset description must quote the record's monotonic_start, which ties the onsets to that
    // clock. It must also say how to add the delay, because the onset column holds the valve's
    // time without it.
    const std::string onset = sidecar["onset"]["Description"];
    EXPECT_NE(onset.find("21050.565146969"), std::string::npos) << onset;
    EXPECT_NE(onset.find("onset + transit_delay"), std::string::npos) << onset;
    EXPECT_NE(TrialTypeDescription(table).find("it is gone"), std::string::npos) << table.sidecar;
}

// Openings are paired with intervals per channel in order of start: channel 1's first opening gets
// KCl, which starts at 0, and its second gets ACh, which starts at 15,000, though ACh is listed
// first. Interval channels count from 0 and the table's from 1. The interval on index 3 never ran,
// yet the names stand, because this run was stopped early.
TEST(RecordEventsTable, DrugsComeFromTheExperimentOnlyWhenTheyFitWhatRan) {
    EXPECT_EQ(TsvRows(RecordEventsTable(Parsed(kHeader + kRun), {kIntervals, ""}).tsv),
              (std::vector<std::vector<std::string>>{
                  {"onset", "duration", "trial_type", "channel", "transit_delay"},
                  {"0.001217", "10.000087", "KCl", "1", "15.000000"},
                  {"10.001304", "7.998717", "TTX", "3", "13.500000"},
                  {"15.000999", "0.999001", "ACh", "1", "15.000000"},
              }));

    struct Case {
        const char* what;
        std::string record;
        std::vector<RunContent::Interval> intervals;
        const char* why;  // in the sidecar's trial_type
    };
    std::string unsaved = kHeader + kRun;
    // 29 is the length of the text searched for, 15 letters and underscores, 12 commas and "no".
    // It must change along with that text.
    unsaved.replace(unsaved.find("unsaved_changes,,,,,,,,,,,,no"), 29,
                    "unsaved_changes,,,,,,,,,,,,yes");
    std::string reachedEnd = kHeader + kRun;
    reachedEnd.replace(reachedEnd.find(",stopped"), 8, ",reached its end");
    // Too many openings rule the names out even for a stopped run. Too few do so only when the run
    // reached its end: channel 1 then opened 2 times against 3 intervals, so the pairing can't be
    // relied on.
    const Case cases[] = {
        {"unsaved changes", unsaved, kIntervals, "changes not saved"},
        {"more openings than intervals",
         kHeader + kRun,
         {{0, 0, 10'000, "KCl"}, {2, 10'000, 20'000, "TTX"}},
         "opens channel 1's valve 2 times, the experiment has 1 intervals"},
        {"a whole run that missed an interval",
         reachedEnd,
         {{0, 0, 10'000, "KCl"},
          {0, 15'000, 16'000, "ACh"},
          {0, 17'000, 18'000, "x"},
          {2, 10'000, 20'000, "TTX"}},
         "opens channel 1's valve 2 times, the experiment has 3 intervals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EventsTable table = RecordEventsTable(Parsed(c.record), {c.intervals, ""});
        // One doubtful channel costs all rows their names: channel 3 fits its single interval in
        // these cases and still gets n/a. The heading row is skipped.
        for (const auto& row : TsvRows(table.tsv)) {
            if (row[0] != "onset") {
                EXPECT_EQ(row[2], "n/a") << table.tsv;
            }
        }
        EXPECT_NE(TrialTypeDescription(table).find(c.why), std::string::npos)
            << TrialTypeDescription(table);
    }
}

// A record cut off before its end line: a valve still open has no duration.
TEST(RecordEventsTable, AValveOpenWhereTheRecordStopsHasNoDuration) {
    std::string cut = kHeader + kRun;
    // Cutting at the end line also drops the state after the stop. Channel 3 then has neither a
    // closing state nor an end to measure to, while channel 1's two openings keep their durations.
    cut.resize(cut.find("end,"));
    std::string old = kHeader + kRun;  // a record from before the transit lines
    // Removes three header lines, from transit_delay_s through pre_roll_s. The record is still
    // read, and its delay column falls back to zero.
    old.erase(old.find("transit_delay_s"), old.find("state,0,539") - old.find("transit_delay_s"));
    EXPECT_EQ(RecordEventsTable(Parsed(cut), {}).tsv,
              "onset\tduration\ttrial_type\tchannel\ttransit_delay\n"
              "0.001217\t10.000087\tn/a\t1\t15.000000\n"
              "10.001304\tn/a\tn/a\t3\t13.500000\n"
              "15.000999\t0.999001\tn/a\t1\t15.000000\n");
    EXPECT_EQ(TsvRows(RecordEventsTable(Parsed(old), {}).tsv)[1][4], "0.000000");
}

TEST(ParseRunRecord, RefusesADamagedRecordWithItsLineAndWhy) {
    auto replaced = [](std::string from, const std::string& what, const std::string& with) {
        from.replace(from.find(what), what.size(), with);
        return from;
    };
    const std::string good = kHeader + kRun;
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: not a run record"},
        {"\x89PNG\r\n", "line 1: not a run record"},
        {good.substr(0, good.size() - 1), "line 18: cut short: no line break at its end"},
        {replaced(good, "state,0,1217,0x01,1,0", "state,0,1217,0x01,0,0"),
         "line 12: ch1 \"0\" disagrees with state 0x01"},
        {replaced(good, "0x04,0,0,1", "0x4,0,0,1"), "line 14: state \"0x4\" is not a byte"},
        {replaced(good, "state,500,", "state,-5,"), "line 14: tick \"-5\" is not a whole number"},
        {replaced(good, ",10001304,", ",1e7,"), "line 14: offset_us \"1e7\" is not a whole number"},
        {replaced(good, "state,750,15000999", "state,750,99999999999999999999"),
         "line 15: offset_us"},
        {replaced(good, "event\nstate,800", "evnt\nstate,800"), "line 15: \"evnt\" is no reason"},
        {replaced(good, "0x04,0,0,1,0,0,0,0,0,event\nend", "0x04,0,0,1,0,0,0,0,event\nend"),
         "line 16: 12 fields"},
        {replaced(good, "\"washout, begins\"", "\"washout"),
         "line 13: a quoted field never closes"},
        {replaced(good, "\"washout, begins\"", "wash\"out"), "line 13: a quote inside a field"},
        {replaced(good, "stopped", "paused"), "line 17: \"paused\" is no way for a run to end"},
        {good + "end,901,18000400,,,,,,,,,,stopped\n",
         "line 19: a second end line (the first is line 17)"},
        {good + "pre_roll_s,,,,,,,,,,,,1.00\n",
         "line 19: header line pre_roll_s after the run's lines"},
        {replaced(good, "pre_roll_s,,,,,,,,,,,,15.00", "pre_roll_s,,,,,,,,,,,,15.0000001"),
         "line 10: pre_roll_s"},
        {replaced(good, "15.00,0.00,13.50", "15.00,-1,13.50"),
         "line 8: ch2's transit delay \"-1\" is no time"},
        {replaced(good, "sha256:422d", "sha256:422D"), "line 4: checksum"},
        {replaced(good, "unsaved_changes,,,,,,,,,,,,no", "unsaved_changes,,,,,,,,,,,,maybe"),
         "line 5: unsaved_changes"},
        {replaced(good, "run_id", "run_name"), "line 2: \"run_name\" is no line of a run record"},
        {replaced(good, "2026-12-15T13:06:10.645044+00:00", ""), "line 6: wall_start is empty"},
        {replaced(good, "experiment,,,,,,,,,,,,/lab", "run_id,,,,,,,,,,,,/lab"),
         "line 3: a second run_id line"},
        {replaced(good, "monotonic_start,,,,,,,,,,,,21050.565146969\n", ""),
         "line 10: the header has no monotonic_start line"},
        {replaced(good, "end,900", "controller,850,17000000,,,,,,,,,,asleep\nend,900"),
         "line 17: \"asleep\" is neither answering nor not answering"},
    };
    for (const Case& c : cases) {
        const RunRecordReading reading = ParseRunRecord(c.text);
        EXPECT_FALSE(reading.record) << c.error;
        // Compares only the start of the error, so a case may give just the line and field and
        // leave the rest of the wording free.
        EXPECT_EQ(reading.error.rfind(c.error, 0), 0u) << reading.error;
    }
}

// The lines of a controller that fell silent, and a first state sent when
// the controller's valves were unknown, are read; the events table is what
// it is without them.
TEST(ParseRunRecord, ReadsSilenceAndAFirstStateOfUnknownValves) {
    std::string run = kRun;
    run.replace(run.find("run start"), 9, "run start (valves were unknown)");
    run.insert(run.find("state,750"),
               "controller,600,12000000,,,,,,,,,,not answering\ncontroller,640,12800000,,,,,,,,,,answering\n");
    const RunRecord record = Parsed(kHeader + run);
    // The state after the stop is kept in the record too, which makes six. Leaving it out of the
    // run is the events table's work.
    ASSERT_EQ(record.states.size(), 6u);
    EXPECT_TRUE(record.states[0].valvesUnknownBefore);
    EXPECT_EQ(record.states[0].why, StateReason::RunStart);
    EXPECT_FALSE(record.states[1].valvesUnknownBefore);
    ASSERT_EQ(record.answering.size(), 2u);
    EXPECT_FALSE(record.answering[0].answering);
    EXPECT_EQ(record.answering[0].tick, 600);
    EXPECT_TRUE(record.answering[1].answering);
    EXPECT_EQ(record.answering[1].offsetUs, 12'800'000);
    // Compares whole tables, so neither the controller lines nor the unknown valves may shift an
    // onset or a duration.
    EXPECT_EQ(RecordEventsTable(record, {std::nullopt, "gone"}).tsv,
              RecordEventsTable(Parsed(kHeader + kRun), {std::nullopt, "gone"}).tsv);
}

// Every cut and every byte changed gives a record or a refusal naming a line,
// never a crash.
TEST(ParseRunRecord, AnyDamageIsRefusedOrRead) {
    const std::string good = kHeader + kRun;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Each variant starts from a fresh copy, so damage never adds up. The cut at 0 is the
        // empty text. Quotes and commas are put in because they move the field boundaries.
        for (const std::string& damaged :
             {good.substr(0, at), std::string(good).replace(at, 1, 1, '\0'),
              std::string(good).replace(at, 1, 1, '"'), std::string(good).replace(at, 1, 1, ',')}) {
            const RunRecordReading reading = ParseRunRecord(damaged);
            if (reading.record) {
                // The table itself is not checked. A damaged record that still parses must also
                // get through the table code, with intervals that may no longer fit it.
                RecordEventsTable(*reading.record, {kIntervals, ""});
            } else {
                ASSERT_EQ(reading.error.rfind("line ", 0), 0u) << reading.error;
            }
        }
    }
}

// The experiment's file is trusted only while its SHA-256 is the record's.
TEST(ReadRecordExperiment, TakesTheIntervalsOnlyFromTheFileThatRan) {
    TempDir temp;
    ScriptedUiServices ui;
    CExperimentFile file;
    CExperimentDocument doc(ui, file);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetExperimentTime(60'000);
    doc.AddInterval(*MakeUnit(2, 10'000, 20'000, "TTX"));
    const std::string path = temp / "cells.kdx";
    ASSERT_TRUE(doc.OnSaveDocument(path));

    RunRecord record;
    record.experiment = path;
    record.checksum = Sha256Checksum(ReadFileText(path));
    record.unsavedChanges = false;
    const RecordExperiment same = ReadRecordExperiment(record);
    ASSERT_TRUE(same.intervals) << same.why;
    EXPECT_EQ(*same.intervals, (std::vector<RunContent::Interval>{{2, 10'000, 20'000, "TTX"}}));

    doc.AddInterval(*MakeUnit(0, 0, 1'000, "KCl"));
    // Saves over the same path while the record keeps the earlier checksum, so the file no longer
    // matches it.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const RecordExperiment changed = ReadRecordExperiment(record);
    EXPECT_FALSE(changed.intervals);
    EXPECT_NE(changed.why.find("changed since the run"), std::string::npos) << changed.why;

    record.experiment = temp / "gone.kdx";
    const RecordExperiment gone = ReadRecordExperiment(record);
    EXPECT_FALSE(gone.intervals);
    // A missing file must give its own reason, not the one for a changed file.
    EXPECT_NE(gone.why.find("No such file"), std::string::npos) << gone.why;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomicsave.h"

class CExperimentDocument;

// An events table: its tab-separated text and the JSON sidecar that describes its columns.
struct EventsTable {
    std::string tsv;
    std::string sidecar;
};

// The experiment's plan: one row per interval (onset, duration, trial_type
// = the drug, channel 1-8), in ascending onset, ties by channel; times in
// seconds with three decimals, exact from the milliseconds.
EventsTable PlanEventsTable(const CExperimentDocument& doc);

// The sidecar's path: tsvPath with its extension replaced by ".json".
std::string SidecarPathOf(const std::string& tsvPath);

// Writes the table to tsvPath and its sidecar beside it, both or neither
// (SaveFilesTogether); "" on success, else why not, naming the file that
// could not be written.
std::string WriteEventsTable(const std::string& tsvPath, const EventsTable& table,
                             const SaveCalls& calls = {});

// A count of 10^-decimals seconds (milliseconds with 3, microseconds with 6)
// written as seconds with that many decimals, digit for digit: 250 ms is
// "0.250", -1500 µs "-0.001500".
std::string ExactSeconds(std::int64_t count, int decimals);

// Text as one cell of a tab-separated row: a tab, CR or LF becomes a space,
// so that the row keeps its columns.
std::string TabularCell(std::string_view text);
// A drug name as a trial_type cell: "n/a" when empty, else TabularCell.
std::string TrialTypeCell(std::string_view drug);

// What a sidecar says of one column; no units: "".
struct EventsColumn {
    std::string name;
    std::string longName;
    std::string description;
    std::string units;
};

// The sidecar of a table with these columns: one object per column, keyed
// by its name, with "LongName", "Description" and, when it has units,
// "Units". Bytes that are not UTF-8 are written as U+FFFD.
std::string EventsSidecar(const std::vector<EventsColumn>& columns);

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/eventstable.h"
#include "model/runcontent.h"
#include "run/runrecordparser.h"

// The experiment a record names, as far as its drugs can be trusted.
struct RecordExperiment {
    // Its intervals when its file is the one that ran (the record's
    // checksum); none otherwise.
    std::optional<std::vector<RunContent::Interval>> intervals;
    std::string why;  // without intervals: why not, e.g. "it has changed since the run"
};

// The events table of what a run record measured: per channel a row for each
// opening of its valve during the run (onset: the state line on which its bit
// went 1; duration: until the state line on which it went 0, or until the end
// line; n/a when the record has no end line), in seconds with six decimals
// from the run's start, and the channel's transit delay from the header.
// trial_type is the k-th interval's drug for the k-th opening on a channel
// when the experiment's intervals are given, the run used no unsaved changes
// and the openings fit the intervals; otherwise n/a, and the sidecar says why.
EventsTable RecordEventsTable(const RunRecord& record, const RecordExperiment& experiment);

// The experiment the record names, read from its file: its intervals only
// when the file's SHA-256 is the record's checksum.
RecordExperiment ReadRecordExperiment(const RunRecord& record);

// Reads the record at path and makes its table; "" on success, else why not
// (naming the file, and the line of a record refused).
std::string ReadRecordEventsTable(const std::string& path, EventsTable& table);

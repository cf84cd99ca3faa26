/*
 * Rebuilds the events table of a run from its record. ReadRecordEventsTable loads and parses the
 * record, ReadRecordExperiment fetches the intervals of the experiment file it names, and
 * RecordEventsTable replays the valve states into openings, gives them drugs if the two agree, and
 * writes the rows and the sidecar. Doubt about the experiment costs only the drug names; the
 * measured times are still written.
 */
#include "run/recordeventstable.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

#include "model/experimentfile.h"
#include "run/checksum.h"

namespace {

// One row of the table in the making. The drug stays empty unless the openings could be matched to
// the experiment's intervals.
struct Opening {
    int channel = 0;  // 0 to 7
    std::int64_t onsetUs = 0;
    std::optional<std::int64_t> durationUs;  // none: still open where the record was cut off
    std::string drug;
};

std::string Seconds(std::int64_t us) {
    return ExactSeconds(us, 6);
}

// Why the openings cannot be the experiment's intervals, or "".
std::string Mismatch(const RunRecord& record, const std::array<int, 8>& openings,
                     const std::vector<RunContent::Interval>& intervals) {
    // Intervals on a channel outside 0 to 7 are not counted here, and the pairing in
    // RecordEventsTable skips them too, so both see the same numbers.
    std::array<int, 8> planned{};
    for (const RunContent::Interval& interval : intervals) {
        if (interval.channel >= 0 && interval.channel < 8) ++planned[std::size_t(interval.channel)];
    }
    // A run ended early opens fewer valves; one that ran to its end opens each once per interval.
    const bool whole = record.end && record.end->how == RunEnd::ReachedEnd;
    // With 3 intervals planned on a channel, 2 openings pass for a stopped run but not for one
    // that reached its end; 4 openings are refused in either case. The first channel that
    // disagrees supplies the reason.
    for (std::size_t c = 0; c < 8; ++c) {
        if (openings[c] > planned[c] || (whole && openings[c] != planned[c])) {
            return "the record opens channel " + std::to_string(c + 1) + "'s valve " +
                   std::to_string(openings[c]) + " times, the experiment has " +
                   std::to_string(planned[c]) + " intervals on it";
        }
    }
    return {};
}

// The sidecar's column descriptions, in the order of the cells in each row. The drugs text comes
// from the caller, who knows whether the names were matched or why not.
std::vector<EventsColumn> RecordColumns(const RunRecord& record, const std::string& drugs) {
    std::string onset =
        "When the channel's valve opened: seconds from the run's start (monotonic_start " +
        record.monotonicStart + " s on CLOCK_MONOTONIC, wall_start " + record.wallStart +
        "), as the run record measured the valve-state report. onset + transit_delay is when the "
        "drug reached the chamber.";
    // With a pre-roll of 2 s and a transit delay of 1.5 s, an onset of 10.5 s means 10.5 + 1.5 - 2
    // = 10 s on the experiment's time line.
    if (record.compensated) {
        onset += " The run compensated the transit delays after a pre-roll of " +
                 Seconds(record.preRollUs) + " s: onset + transit_delay - " +
                 Seconds(record.preRollUs) + " is the experiment's time line.";
    }
    return {
        {"onset", "Valve opened", onset, "s"},
        {"duration", "Valve open",
         "How long the valve stayed open: until the valve-state report that closed it, or until "
         "the run's end when "
         "it stayed open to the end; n/a when the record ends without its end line.",
         "s"},
        {"trial_type", "Drug", drugs, ""},
        {"channel", "Channel", "The controller's channel (valve), 1 to 8.", ""},
        {"transit_delay", "Transit delay",
         "The channel's transit delay from its valve to the recording chamber, from the record's "
         "header (0 when it "
         "gives none): onset + transit_delay is when the drug reached the chamber.",
         "s"},
    };
}

}  // namespace

EventsTable RecordEventsTable(const RunRecord& record, const RecordExperiment& experiment) {
    // Filled in the order of the record's lines. The open array holds indexes rather than
    // pointers, because push_back may move the elements.
    std::vector<Opening> openings;
    std::array<std::optional<std::size_t>, 8>
        open{};  // each channel's opening while its valve is open
    std::array<int, 8> counts{};
    std::uint8_t before = 0;
    for (const RunRecord::State& state : record.states) {
        // Compared by line, not by time: a state written after the end line is left out whatever
        // its offset says.
        if (record.end && state.line > record.end->line)
            break;  // the state after a stop is no part of the run
        for (std::size_t c = 0; c < 8; ++c) {
            // Only a change of a channel's bit matters. Going from 0x01 to 0x06 closes channel 1
            // and opens channels 2 and 3, while a repeated state adds nothing.
            const bool was = (before >> c) & 1;
            const bool is = (state.state >> c) & 1;
            if (!was && is) {
                open[c] = openings.size();
                openings.push_back({int(c), state.offsetUs, std::nullopt, {}});
                ++counts[c];
            } else if (was && !is) {
                // The index is always set here: the replay starts with all valves closed, so a bit
                // can be on only after the branch above has stored its opening.
                Opening& opening = openings[*open[c]];
                opening.durationUs = std::max<std::int64_t>(0, state.offsetUs - opening.onsetUs);
                open[c].reset();
            }
        }
        before = state.state;
    }
    // Valves still open at the end line are closed by it. Without an end line their duration stays
    // empty and is written as n/a.
    for (std::size_t c = 0; c < 8; ++c) {
        if (open[c] && record.end) {
            Opening& opening = openings[*open[c]];
            opening.durationUs = std::max<std::int64_t>(0, record.end->offsetUs - opening.onsetUs);
        }
    }

    // Unsaved changes outrank the other reasons: the file may match its checksum and still not
    // describe what ran.
    std::string why = experiment.why;
    if (record.unsavedChanges) {
        why = "the run used changes not saved to its experiment file";
    } else if (experiment.intervals) {
        why = Mismatch(record, counts, *experiment.intervals);
    }
    const bool named = !record.unsavedChanges && experiment.intervals && why.empty();
    if (named) {
        std::array<std::vector<const RunContent::Interval*>, 8> byChannel;
        for (const RunContent::Interval& interval : *experiment.intervals) {
            if (interval.channel >= 0 && interval.channel < 8)
                byChannel[std::size_t(interval.channel)].push_back(&interval);
        }
        // Sorted by start, since the k-th opening of a channel is paired with its k-th interval in
        // time and the experiment's list need not be in that order.
        for (auto& intervals : byChannel) {
            std::sort(intervals.begin(), intervals.end(),
                      [](const auto* a, const auto* b) { return a->start < b->start; });
        }
        std::array<std::size_t, 8> next{};
        for (Opening& opening : openings) {
            const std::size_t c = std::size_t(opening.channel);
            // The index stays within the channel's intervals because Mismatch has refused any
            // channel with more openings than intervals. A run ended early merely leaves the last
            // intervals unused.
            opening.drug = byChannel[c][next[c]++]->drug;
        }
    }

    // Comes after the pairing, which counts openings in the record's order. Rows that open at the
    // same microsecond are ordered by channel.
    std::stable_sort(openings.begin(), openings.end(), [](const Opening& a, const Opening& b) {
        return std::tie(a.onsetUs, a.channel) < std::tie(b.onsetUs, b.channel);
    });
    EventsTable table;
    table.tsv = "onset\tduration\ttrial_type\tchannel\ttransit_delay\n";
    for (const Opening& opening : openings) {
        // The cells must follow the order of the header line above and of RecordColumns. Channels
        // are 0 to 7 inside and 1 to 8 in the table.
        table.tsv += Seconds(opening.onsetUs) + "\t" +
                     (opening.durationUs ? Seconds(*opening.durationUs) : "n/a") + "\t" +
                     TrialTypeCell(opening.drug) + "\t" + std::to_string(opening.channel + 1) +
                     "\t" + Seconds(record.transitDelayUs[std::size_t(opening.channel)]) + "\n";
    }
    const std::string drugs =
        named ? "The drug of the interval the opening belongs to (the k-th opening of a channel's "
                "valve is its k-th "
                "interval), from the experiment file " +
                    record.experiment + ", whose SHA-256 is the record's " + "checksum."
              : "n/a: the drugs are not taken from the experiment" +
                    (record.experiment.empty() ? std::string() : " file " + record.experiment) +
                    ": " + why + ".";
    table.sidecar = EventsSidecar(RecordColumns(record, drugs));
    return table;
}

// Each failure returns no intervals and a reason that reads on after the file's name in the
// sidecar's sentence.
RecordExperiment ReadRecordExperiment(const RunRecord& record) {
    if (record.experiment.empty())
        return {std::nullopt, "the run's experiment was never saved to a file"};
    std::vector<std::uint8_t> bytes;
    const DocumentIoResult read = CExperimentFile::ReadBytes(record.experiment, bytes);
    if (!read.ok) return {std::nullopt, "it cannot be read (" + read.error + ")"};
    // The hash is taken over the very bytes decoded below, so a file rewritten in the meantime
    // cannot pass the check with other contents.
    const std::string checksum =
        Sha256Checksum({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // An empty checksum does not count as a match, even when the record's own is empty.
    if (checksum.empty() || checksum != record.checksum) {
        return {std::nullopt,
                "it has changed since the run (its SHA-256 is not the record's checksum)"};
    }
    std::optional<RunContent> content = RunContentOfFile(bytes);
    if (!content) return {std::nullopt, "it cannot be decoded"};
    return {std::move(content->intervals), {}};
}

std::string ReadRecordEventsTable(const std::string& path, EventsTable& table) {
    std::error_code error;
    // The size is checked before the contents are loaded, so a huge file picked by mistake does
    // not fill the memory.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return path + ": " + error.message();
    if (size > kMaxRunRecordBytes) return path + ": far too large to be a run record";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return path + ": cannot be read";
    // The table is assigned only after the record has parsed; on an error the caller's table keeps
    // what it held.
    const RunRecordReading reading = ParseRunRecord(text);
    if (!reading.record) return path + ": " + reading.error;
    table = RecordEventsTable(*reading.record, ReadRecordExperiment(*reading.record));
    return {};
}

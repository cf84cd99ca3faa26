/*
 * Turns an experiment's intervals into a tab-separated table with a JSON description of its
 * columns, and saves the two as a pair. PlanEventsTable copies the intervals into plain rows,
 * sorts them and formats the cells, while EventsSidecar renders the column list. The column list,
 * the header line and the row builder name the same four columns separately, so a change to a
 * column must be made in all three.
 */
#include "model/eventstable.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>

#include "model/experimentdocument.h"
#include "platform/atomicsave.h"

namespace {

struct PlanRow {
    int start = 0;  // ms
    int stop = 0;   // ms
    int channel = 0;
    std::string drug;
};

std::vector<EventsColumn> PlanColumns() {
    return {
        {"onset", "Onset",
         "When the interval begins: seconds from the start of the experiment's time line (with a "
         "rig set, when the "
         "drug is meant to be in the chamber).",
         "s"},
        {"duration", "Duration",
         "How long the interval lasts: its stop less its start, in seconds.", "s"},
        {"trial_type", "Drug",
         "The drug the channel carries during the interval; n/a when none is named.", ""},
        {"channel", "Channel", "The controller's channel (valve) of the interval, 1 to 8.", ""},
    };
}

}  // namespace

// decimals must be from 1 to 18, so that the fraction has a digit to hold and scale fits in 64
// bits.
std::string ExactSeconds(std::int64_t count, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Negated as unsigned, so that the smallest int64 has a magnitude too.
    const std::uint64_t magnitude = count < 0 ? 0 - std::uint64_t(count) : std::uint64_t(count);
    // With -1500 and 6 decimals the magnitude 1500 leaves the remainder "1500", padded to
    // "001500". The sign is added apart from the whole part, which is 0 here and would lose it.
    std::string fraction = std::to_string(magnitude % std::uint64_t(scale));
    fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
    return (count < 0 ? "-" : "") + std::to_string(magnitude / std::uint64_t(scale)) + "." +
           fraction;
}

std::string TabularCell(std::string_view text) {
    std::string cell(text);
    std::replace_if(
        cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return cell;
}

std::string TrialTypeCell(std::string_view drug) {
    return drug.empty() ? "n/a" : TabularCell(drug);
}

std::string EventsSidecar(const std::vector<EventsColumn>& columns) {
    nlohmann::ordered_json sidecar = nlohmann::ordered_json::object();
    for (const EventsColumn& column : columns) {
        nlohmann::ordered_json described = {{"LongName", column.longName},
                                            {"Description", column.description}};
        if (!column.units.empty()) described["Units"] = column.units;
        // An ordered_json object keeps insertion order, so the sidecar lists the columns as the
        // vector does.
        sidecar[column.name] = std::move(described);
    }
    // With the default error handler, dump would throw on a drug name or text that is not UTF-8.
    return sidecar.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

EventsTable PlanEventsTable(const CExperimentDocument& doc) {
    std::vector<PlanRow> rows;
    for (const auto& unit : doc.Intervals()) {
        rows.push_back(
            {unit->m_nStart, unit->m_nStop, unit->m_nChannel, std::string(unit->Drug())});
    }
    // Only the copied rows are sorted; the document's own list stays in creation order.
    std::sort(rows.begin(), rows.end(), [](const PlanRow& a, const PlanRow& b) {
        return std::tie(a.start, a.channel) < std::tie(b.start, b.channel);
    });
    EventsTable table;
    table.tsv = "onset\tduration\ttrial_type\tchannel\n";
    for (const PlanRow& row : rows) {
        // Widened to 64 bits before the subtraction, so that no pair of int times can overflow it.
        // Channels are stored from 0 and written from 1: channel 0 from 250 to 1750 ms gives onset
        // 0.250, duration 1.500 and channel 1.
        table.tsv += ExactSeconds(row.start, 3) + "\t" +
                     ExactSeconds(std::int64_t(row.stop) - row.start, 3) + "\t" +
                     TrialTypeCell(row.drug) + "\t" + std::to_string(row.channel + 1) + "\n";
    }
    table.sidecar = EventsSidecar(PlanColumns());
    return table;
}

// "plan.tsv" becomes "plan.json"; a name without an extension gains one.
std::string SidecarPathOf(const std::string& tsvPath) {
    return std::filesystem::path(tsvPath).replace_extension(".json").string();
}

std::string WriteEventsTable(const std::string& tsvPath, const EventsTable& table,
                             const SaveCalls& calls) {
    const std::string sidecarPath = SidecarPathOf(tsvPath);
    // "x.json" would be written twice, the sidecar over the table.
    if (sidecarPath == tsvPath)
        return tsvPath + ": the table's name is its sidecar's; give it another extension.";
    // A table without its sidecar, or beside an older one, would be misread.
    return SaveFilesTogether({{tsvPath, table.tsv}, {sidecarPath, table.sidecar}}, calls);
}

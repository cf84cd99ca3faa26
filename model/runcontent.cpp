/*
 * Reduces an open document or the bytes of an experiment file to the same plain value, so that the
 * two can be compared with ==. Both routes end in ContentOf, which copies the intervals and sorts
 * them.
 */
#include "model/runcontent.h"

#include <algorithm>

#include "model/experimentcodec.h"
#include "model/experimentdocument.h"

namespace {

RunContent ContentOf(int experimentTime, const std::list<std::unique_ptr<CInterval>>& units) {
    RunContent content;
    content.experimentTime = experimentTime;
    for (const auto& unit : units) {
        content.intervals.push_back({unit->m_nChannel, unit->m_nStart, unit->m_nStop, std::string(unit->Drug())});
    }
    // Vectors compare position by position, so equality needs one fixed order: channel, then
    // start, stop and drug.
    std::sort(content.intervals.begin(), content.intervals.end());
    return content;
}

}  // namespace

std::array<bool, 8> UsedChannels(const RunContent& content) {
    std::array<bool, 8> used{};
    for (const RunContent::Interval& interval : content.intervals) {
        // The test must come before the indexing, since the array has just eight places.
        if (interval.channel >= 0 && interval.channel < 8) used[std::size_t(interval.channel)] = true;
    }
    return used;
}

RunContent RunContentOf(const CExperimentDocument& doc) { return ContentOf(doc.ExperimentTime(), doc.Intervals()); }

std::optional<RunContent> RunContentOfFile(std::span<const std::uint8_t> bytes) {
    ExperimentContents contents;
    if (!DecodeExperiment(bytes, contents).ok) return std::nullopt;
    return ContentOf(contents.experimentTime, contents.units);
}

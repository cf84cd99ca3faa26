#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CExperimentDocument;

// What a run takes from an experiment: its time and every interval with its
// channel, times and drug. The intervals are kept sorted, so that the order
// they were made in does not count.
struct RunContent {
    struct Interval {
        int channel = 0;
        int start = 0;  // ms
        int stop = 0;   // ms
        std::string drug;
        auto operator<=>(const Interval&) const = default;
    };

    int experimentTime = 0;  // ms
    std::vector<Interval> intervals;

    bool operator==(const RunContent&) const = default;
};

// Which channels have an interval (channel c at index c); a channel number
// outside 0-7 (only a damaged file has one) counts for none.
std::array<bool, 8> UsedChannels(const RunContent& content);

// The content as the document holds it now.
RunContent RunContentOf(const CExperimentDocument& doc);

// The content an experiment file's bytes hold; none when they do not decode.
std::optional<RunContent> RunContentOfFile(std::span<const std::uint8_t> bytes);

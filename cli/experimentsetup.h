#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What `build` reads: the experiment as it is entered in the Setup Window,
// checked strictly before any of it reaches the form.
//
// Two forms are read. The simple one lists channels:
//   {"experiment_time_ms": 60000, "channels": [{"channel": 1, "drug": "KCl",
//    "intervals": [[1000, 2000]]}]}
// The other is what `dump` prints: the intervals one by one, with the fields
// that follow from them (durations, ticks, fractions, events, download image)
// optional; those given must be what the setup form makes from the intervals.

// A refusal of the input, with the message that says which part and why.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One interval as given: its times in ms (already taken to hundredths, as the
// time control holds them), and its number among its channel's intervals in
// the input, from 1.
struct IntervalSetup {
    int start = 0;
    int stop = 0;
    int number = 0;
};

struct ChannelSetup {
    int channel = 0;  // 0 to 7
    std::string drug;
    std::vector<IntervalSetup> intervals;
};

struct ExperimentSetup {
    int experimentTime = 0;  // ms, taken to hundredths
    std::int64_t timeStamp = 0;
    std::vector<ChannelSetup> channels;  // in the order they are applied
    // What the input said about the experiment as it is saved (the dump form
    // only): compared with the dump of the experiment built.
    std::optional<nlohmann::json> expectedDump;
    // What the file format changes (a name cut, a time rounded), one line each.
    std::vector<std::string> warnings;
};

// Reads either form; throws SetupError naming what is wrong.
ExperimentSetup ParseExperimentSetup(const nlohmann::json& root);

// Why the setup form refused a channel's rows (as the form checks them:
// sorted by start), e.g. "channel 1, interval 2: starts before interval 1
// ends"; otherUnits is the number of intervals the other channels hold.
std::string WhyTimetableRefused(const ChannelSetup& channel, int experimentTime, int otherUnits);

// Throws SetupError when the dump of the experiment built differs from what
// the input said it should be, naming the first field that cannot be rebuilt.
void CheckRebuilt(const ExperimentSetup& setup, const nlohmann::json& builtDump);

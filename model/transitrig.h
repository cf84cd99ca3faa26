#pragma once

#include <array>
#include <optional>
#include <string>

// The tubing between the valves and the recording chamber, and how long each
// channel's drug takes to reach the chamber once its valve opens. The rig
// belongs to the computer the program runs on, not to an experiment.

constexpr int kTransitChannels = 8;
// The longest transit delay a channel may have: 600 s.
constexpr int kMaxTransitDelayMs = 600'000;

// The rig described by its tubing: the flow rate, the volume shared by all
// channels from the manifold to the chamber, and each channel's own line.
struct TransitTubing {
    double sharedUl = 0;
    std::array<double, kTransitChannels> lineUl{};
    bool operator==(const TransitTubing&) const = default;
};

struct TransitRig {
    // Each channel's delay in ms, a whole number of hundredths, 0 to 600 s.
    std::array<int, kTransitChannels> delayMs{};
    // ml/min; 0 when not given (the delays were entered directly, without it).
    double flowMlPerMin = 0;
    // When given, the delays were worked out from it.
    std::optional<TransitTubing> tubing;
    // The recording chamber's volume, for its exchange time.
    std::optional<double> chamberUl;

    // Any channel has a delay: there is something to show or compensate.
    bool HasDelays() const;
    bool operator==(const TransitRig&) const = default;
};

// What the run does with the rig: with compensation on, each channel's
// valve moves earlier by its delay, behind a pre-roll.
struct TransitSettings {
    TransitRig rig;
    bool compensate = false;
    bool operator==(const TransitSettings&) const = default;
};

// A value with what was wrong with it, when it is not usable.
template <typename T>
struct Checked {
    std::optional<T> value;
    std::string error;  // set when value is empty
};

// The time the drug takes from the valve to the chamber: the volume in
// between (shared + line, µl) at flow Q (ml/min), 60 × volume / 1000 / Q
// seconds, rounded to the nearest hundredth and given in ms. Refused when Q
// is not above 0, a volume is negative, or the delay would pass 600 s.
Checked<int> TransitDelayMs(double flowMlPerMin, double sharedUl, double lineUl);

// The chamber's exchange time constant τ = volume / Q in ms, rounded to the
// nearest ms; none without a chamber volume and a flow rate, or when it
// would not fit an int.
std::optional<int> ExchangeTauMs(const TransitRig& rig);

// The rig from its tubing: each channel's delay worked out from it, or the
// first channel's refusal ("channel 3: ...").
Checked<TransitRig> RigFromTubing(double flowMlPerMin, const TransitTubing& tubing,
                                  std::optional<double> chamberUl);

// Delays entered directly, in seconds: each rounded to the nearest hundredth
// and 0 to 600 s. flowMlPerMin may be 0 (not known); a chamber volume needs it.
Checked<TransitRig> RigFromDelays(const std::array<double, kTransitChannels>& delaySeconds,
                                  double flowMlPerMin, std::optional<double> chamberUl);

// The pre-roll a compensated run begins with: the largest delay among the
// channels used (used[c]: channel c has an interval).
int PreRollMs(const TransitRig& rig, const std::array<bool, kTransitChannels>& used);

// A delay as the program writes it: seconds with two decimals, "15.00".
std::string FormatDelaySeconds(int ms);

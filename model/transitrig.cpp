/*
 * Works out and checks the channels' delays, from flow and volumes or from seconds entered
 * directly, and derives the exchange time and the pre-roll from a finished rig. Both builders fill
 * a local TransitRig and hand it out only once its checks have passed; the first failure returns
 * its message and no rig. Delays are stored as multiples of 10 ms, so printing them with two
 * decimals loses nothing.
 */
#include "model/transitrig.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Seconds to ms in whole hundredths, nearest.
int SecondsToHundredthsMs(double seconds) { return int(std::llround(seconds * 100.0)) * 10; }

// Whether seconds, rounded to the hundredth, is at most the longest delay.
bool WithinLimit(double seconds) {
    // The order matters: NaN, infinity and very large values are turned away before the conversion
    // to int, which they would overflow. The limit applies after rounding, so 600.004 s becomes
    // 600 000 ms and passes, while 600.006 s becomes 600 010 ms and does not.
    return std::isfinite(seconds) && seconds < 1e6 && SecondsToHundredthsMs(seconds) <= kMaxTransitDelayMs;
}

std::string Number(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

// A flow rate the delays can be worked out with: above 0.
std::string FlowError(double flowMlPerMin) {
    if (std::isfinite(flowMlPerMin) && flowMlPerMin > 0) return {};
    return "the flow rate must be above 0 ml/min, not " + Number(flowMlPerMin);
}

// A volume must be a number, 0 or more.
std::string VolumeError(const char* what, double ul) {
    if (!std::isfinite(ul) || ul < 0) return std::string(what) + " must be 0 µl or more, not " + Number(ul);
    return {};
}

std::string ChamberError(double flowMlPerMin, std::optional<double> chamberUl) {
    if (!chamberUl) return {};
    if (!std::isfinite(*chamberUl) || *chamberUl <= 0) {
        return "the chamber's volume must be above 0 µl, not " + Number(*chamberUl);
    }
    // Reached from RigFromDelays, which accepts a flow of 0 as not given.
    if (flowMlPerMin <= 0) return "the chamber's exchange time needs the flow rate";
    return {};
}

}  // namespace

bool TransitRig::HasDelays() const {
    for (int d : delayMs) {
        if (d > 0) return true;
    }
    return false;
}

Checked<int> TransitDelayMs(double flowMlPerMin, double sharedUl, double lineUl) {
    if (std::string error = FlowError(flowMlPerMin); !error.empty()) return {{}, error};
    for (const std::string& error : {VolumeError("the shared volume", sharedUl), VolumeError("the line's volume", lineUl)}) {
        if (!error.empty()) return {{}, error};
    }
    // Dividing by 1000 turns µl into ml, and ml over ml/min gives minutes, hence the 60. With 100
    // µl shared and a 50 µl line at 2 ml/min: 60 × 150 / 1000 / 2 = 4.5 s, returned as 4500.
    const double seconds = 60.0 * (sharedUl + lineUl) / 1000.0 / flowMlPerMin;
    if (!WithinLimit(seconds)) {
        return {{}, "the delay would be " + Number(seconds) + " s, more than the 600 s a channel may have"};
    }
    return {SecondsToHundredthsMs(seconds), {}};
}

std::optional<int> ExchangeTauMs(const TransitRig& rig) {
    if (!rig.chamberUl || rig.flowMlPerMin <= 0) return std::nullopt;
    // The factors for µl to ml and for seconds to ms cancel, leaving 60: 200 µl at 2 ml/min gives
    // 6000 ms.
    const double ms = 60.0 * *rig.chamberUl / rig.flowMlPerMin;
    if (!std::isfinite(ms) || ms > std::numeric_limits<int>::max()) return std::nullopt;
    return int(std::llround(ms));
}

Checked<TransitRig> RigFromTubing(double flowMlPerMin, const TransitTubing& tubing, std::optional<double> chamberUl) {
    // The flow rate is every channel's: refused once, not as channel 1's.
    if (std::string error = FlowError(flowMlPerMin); !error.empty()) return {{}, error};
    TransitRig rig;
    rig.flowMlPerMin = flowMlPerMin;
    rig.tubing = tubing;
    rig.chamberUl = chamberUl;
    for (int c = 0; c < kTransitChannels; ++c) {
        const Checked<int> delay = TransitDelayMs(flowMlPerMin, tubing.sharedUl, tubing.lineUl[std::size_t(c)]);
        // One refused channel rejects the whole rig; messages count channels from 1, the arrays
        // from 0.
        if (!delay.value) return {{}, "channel " + std::to_string(c + 1) + ": " + delay.error};
        rig.delayMs[std::size_t(c)] = *delay.value;
    }
    if (std::string error = ChamberError(flowMlPerMin, chamberUl); !error.empty()) return {{}, error};
    return {rig, {}};
}

Checked<TransitRig> RigFromDelays(const std::array<double, kTransitChannels>& delaySeconds, double flowMlPerMin,
                                  std::optional<double> chamberUl) {
    TransitRig rig;
    rig.chamberUl = chamberUl;
    if (!std::isfinite(flowMlPerMin) || flowMlPerMin < 0) {
        return {{}, "the flow rate must be 0 ml/min (not given) or more, not " + Number(flowMlPerMin)};
    }
    rig.flowMlPerMin = flowMlPerMin;
    for (int c = 0; c < kTransitChannels; ++c) {
        const double seconds = delaySeconds[std::size_t(c)];
        // WithinLimit bounds only from above, so negative seconds need their own test.
        if (!std::isfinite(seconds) || seconds < 0 || !WithinLimit(seconds)) {
            return {{}, "channel " + std::to_string(c + 1) + ": the delay must be 0 to 600 s, not " + Number(seconds)};
        }
        rig.delayMs[std::size_t(c)] = SecondsToHundredthsMs(seconds);
    }
    if (std::string error = ChamberError(flowMlPerMin, chamberUl); !error.empty()) return {{}, error};
    return {rig, {}};
}

int PreRollMs(const TransitRig& rig, const std::array<bool, kTransitChannels>& used) {
    int preRoll = 0;
    for (int c = 0; c < kTransitChannels; ++c) {
        // An unused channel must not lengthen the pre-roll: with delays of 15 s and 40 s and only
        // the first used, it is 15 s. With no channel used it stays 0.
        if (used[std::size_t(c)] && rig.delayMs[std::size_t(c)] > preRoll) preRoll = rig.delayMs[std::size_t(c)];
    }
    return preRoll;
}

std::string FormatDelaySeconds(int ms) {
    char buf[32];
    // The padding keeps the leading zero of the hundredths: 4050 ms prints as "4.05".
    std::snprintf(buf, sizeof buf, "%d.%02d", ms / 1000, (ms % 1000) / 10);
    return buf;
}

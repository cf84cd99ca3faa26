/*
 * Scales interval times to a new experiment time and finds out beforehand whether the intervals
 * survive it. The checks compare times already rounded to 10 ms, because that rounding is what can
 * shrink an interval or close a gap. RescaleRefusal only builds the reason, while RescaleAllowed
 * adds the message box and keeps experiment times below 1 away from the division in RescaledTime.
 */
#include "model/rescale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/experimentdocument.h"
#include "model/timetext.h"
#include "platform/truncate.h"

namespace {

std::string Span(int start, int stop) { return FormatTime(start) + "-" + FormatTime(stop); }

}  // namespace

int RescaledTime(int ms, int fromTime, int toTime) {
    // Long double holds the product of two ints exactly, so a time that lies
    // on a half hundredth is rounded up, not by chance.
    const long double hundredths = (long double)ms * toTime / ((long double)fromTime * 10);
    return TruncateToInt(double(std::floor(hundredths + 0.5L) * 10));
}

std::optional<std::string> RescaleRefusal(const CExperimentDocument& doc, int fromTime, int toTime) {
    for (int channel = 0; channel < CExperimentDocument::kChannels; ++channel) {
        const std::string where = " on channel " + std::to_string(channel + 1);
        const std::vector<const CInterval*> units = doc.ChannelIntervals(channel);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const CInterval& unit = *units[i];
            const int start = RescaledTime(unit.m_nStart, fromTime, toTime);
            const int stop = RescaledTime(unit.m_nStop, fromTime, toTime);
            // An interval already shorter than a tick only has to keep its length. The difference
            // is taken in 64 bits because saturated times could overflow an int.
            if (std::int64_t(stop) - start < std::min(TICK_MS, unit.m_nDuration)) {
                return "the interval " + Span(unit.m_nStart, unit.m_nStop) + where + " would last less than a tick (" +
                       std::to_string(TICK_MS) + " ms)";
            }
            if (i == 0) continue;
            const CInterval& before = *units[i - 1];
            // Intervals that touched before may go on touching. From 60000 to 15000, a stop at
            // 1000 and a start at 1010 both become 250, so that gap is refused.
            if (unit.m_nStart > before.m_nStop && start <= RescaledTime(before.m_nStop, fromTime, toTime)) {
                return "the intervals " + Span(before.m_nStart, before.m_nStop) + " and " +
                       Span(unit.m_nStart, unit.m_nStop) + where + " would touch";
            }
        }
    }
    return std::nullopt;
}

bool RescaleAllowed(const CExperimentDocument& doc, int fromTime, int toTime) {
    if (fromTime < 1 || toTime < 1 || fromTime == toTime) return true;
    const std::optional<std::string> refusal = RescaleRefusal(doc, fromTime, toTime);
    if (!refusal) return true;
    doc.Ui().MessageBox("The experiment time cannot be " + FormatTime(toTime) + ": " + *refusal + ".", "error",
                        MessageButtons::Ok, MessageIcon::None);
    return false;
}

#include "model/valveprogram.h"

#include <algorithm>

#include "model/downloadimage.h"
#include "model/interval.h"
#include "model/runcontent.h"
#include "model/timetext.h"

std::vector<CValveEvent> CompileValveEvents(const std::vector<ValveInterval>& intervals) {
    std::vector<int> times;
    for (const ValveInterval& interval : intervals) {
        times.push_back(interval.open);
        times.push_back(interval.close);
    }
    std::sort(times.begin(), times.end());
    // The rounding to hundredths never decreases, so comparing each moment
    // with the next is enough to merge those that share a hundredth.
    std::vector<int> merged;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i + 1 < times.size() && RoundToHundredths(times[i]) == RoundToHundredths(times[i + 1])) continue;
        merged.push_back(times[i]);
    }

    std::vector<CValveEvent> events;
    for (int time : merged) {
        CValveEvent event;
        event.m_nTime = time;
        event.SetTime(time);
        // Open from the opening on, closed from the closing on.
        for (const ValveInterval& interval : intervals) {
            const bool open = interval.open <= time && time < interval.close;
            // A channel number outside 0-7 (only a damaged file has one) opens no valve.
            if (open && interval.channel >= 0 && interval.channel < 8) {
                event.m_byState |= std::uint8_t(1u << interval.channel);
            }
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<std::uint8_t> DownloadImageOf(const std::vector<CValveEvent>& events) {
    // The image holds the first 96 events; more can come only from a file.
    const int n = std::min(int(events.size()), kImageSlots);
    std::vector<std::uint8_t> image(kImageSize, 0);
    for (int i = 0; i < n; ++i) {
        const CValveEvent& event = events[std::size_t(i)];
        std::copy_n(event.m_bytes.begin(), 4, image.begin() + 5 * i);
        image[5 * i + 4] = event.m_byState;
    }
    image[kImageCountByte] = std::uint8_t(n);
    image[kImageCheckByte] = ImageCheckSum(image);
    return image;
}

ValveProgram CompileCompensated(const RunContent& content, const TransitRig& rig) {
    ValveProgram program;
    program.delayMs = rig.delayMs;
    program.preRollMs = PreRollMs(rig, UsedChannels(content));

    std::vector<ValveInterval> valves;
    for (const auto& interval : content.intervals) {
        const bool known = interval.channel >= 0 && interval.channel < kTransitChannels;
        const int shift = program.preRollMs - (known ? rig.delayMs[std::size_t(interval.channel)] : 0);
        valves.push_back({interval.channel, interval.start + shift, interval.stop + shift});
    }
    program.events = CompileValveEvents(valves);
    program.image = DownloadImageOf(program.events);

    program.preRollTicks = NearestTick(program.preRollMs);
    program.tickLimit = content.experimentTime / TICK_MS + program.preRollTicks;
    for (const CValveEvent& event : program.events) {
        program.table.states.push_back(event.m_byState);
        program.table.ticks.push_back(std::min(NearestTick(event.m_nTime), program.tickLimit));
    }
    return program;
}

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/transitrig.h"
#include "model/valveevent.h"

struct RunContent;

// An interval as its valve carries it out: channel, and the times (ms) the
// valve opens and closes.
struct ValveInterval {
    int channel = 0;
    int open = 0;
    int close = 0;
};

// The moments at which the set of open valves changes, in time order, each
// with its encoded time and the valve state from then on. Moments within the
// same hundredth of a second merge; the later one keeps its exact time.
std::vector<CValveEvent> CompileValveEvents(const std::vector<ValveInterval>& intervals);

// The download image of events: the first 96, their count and check byte.
std::vector<std::uint8_t> DownloadImageOf(const std::vector<CValveEvent>& events);

// What a run compensated for the rig's transit delays sends. The intervals
// are chamber times; each channel's valve opens and closes earlier by its
// delay, and the run begins with a pre-roll of the largest delay among the
// channels used, so that nothing moves before the run's start. Valve time =
// chamber time + pre-roll - the channel's delay.
struct ValveProgram {
    int preRollMs = 0;
    std::array<int, kTransitChannels> delayMs{};  // the rig's, as applied
    std::vector<CValveEvent> events;                 // at valve times
    std::vector<std::uint8_t> image;              // what a download sends
    // On-line: each event's valve time rounded to the nearest tick (never
    // past the run's last), the pre-roll likewise, and the run's length in
    // ticks: the experiment's ticks after the pre-roll.
    EventTable table;
    int preRollTicks = 0;
    int tickLimit = 0;
};

// The compensated program of an experiment on a rig.
ValveProgram CompileCompensated(const RunContent& content, const TransitRig& rig);

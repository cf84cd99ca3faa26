#pragma once

#include <optional>
#include <string>

class CExperimentDocument;

// A time on the time line (ms) scaled from one experiment time to another
// and rounded, half up, to the hundredth of a second the Setup Window shows;
// a damaged file's times beyond int's range saturate.
int RescaledTime(int ms, int fromTime, int toTime);

// Why the intervals cannot follow the experiment time from fromTime to
// toTime: an interval would end up shorter than a tick (and shorter than it
// was), or two intervals of a channel that were apart would touch or overlap.
// Nothing when they can.
std::optional<std::string> RescaleRefusal(const CExperimentDocument& doc, int fromTime, int toTime);

// Whether the intervals can follow (nothing to scale from counts as yes); a
// refusal is said to the user with its reason.
bool RescaleAllowed(const CExperimentDocument& doc, int fromTime, int toTime);

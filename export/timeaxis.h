#pragma once

#include <vector>

#include "platform/rect.h"

// The time axis of a channel's bar: where a time lies on it, as an
// interval's bar is placed (0 at the bar's left edge, the experiment time at
// its last column), and the times its ticks are labelled at.
class CTimeAxis {
public:
    // The steps a tick may take, in ms: 1, 2 and 5 of a unit below a second,
    // then steps that divide a minute, an hour and a day.
    static const std::vector<int>& TickSteps();
    // The smallest step that puts at most maxTicks steps into the experiment
    // time; the largest step when none does. 0 for no experiment time.
    static int TickStepMs(int expTimeMs, int maxTicks);

    CTimeAxis(const CRect& bar, int expTimeMs) : m_bar(bar), m_nExpTime(expTimeMs) {}

    // The column of a time (ms) on the bar; the left edge without an
    // experiment time.
    int X(int ms) const;
    // The times of the ticks, from 0 by the step for at most maxTicks steps,
    // up to the experiment time.
    std::vector<int> Ticks(int maxTicks) const;

private:
    CRect m_bar;
    int m_nExpTime;
};

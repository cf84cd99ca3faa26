/*
 * Maps times in ms to columns on a bar and lists evenly spaced tick times, whose step comes from a
 * fixed ascending table.
 */
#include "export/timeaxis.h"

#include <cmath>

const std::vector<int>& CTimeAxis::TickSteps() {
    constexpr int s = 1000;
    constexpr int m = 60 * s;
    constexpr int h = 60 * m;
    static const std::vector<int> steps = {
        10, 20,    50,    100,    200,    500,    s, 2 * s, 5 * s, 10 * s, 15 * s, 30 * s,
        m,  2 * m, 5 * m, 10 * m, 15 * m, 30 * m, h, 2 * h, 3 * h, 6 * h,  12 * h};
    return steps;
}

int CTimeAxis::TickStepMs(int expTimeMs, int maxTicks) {
    if (expTimeMs <= 0) return 0;
    for (const int step : TickSteps()) {
        // The division rounds down: 60'000 ms with maxTicks 6 passes over 5 s (12 steps) and takes
        // 10 s (6).
        if (maxTicks > 0 && expTimeMs / step <= maxTicks) return step;
    }
    return TickSteps().back();
}

int CTimeAxis::X(int ms) const {
    if (m_nExpTime <= 0) return m_bar.left;
    const double span = m_bar.Width() - 1;
    return m_bar.left + int(std::floor(span * ms / m_nExpTime));
}

std::vector<int> CTimeAxis::Ticks(int maxTicks) const {
    const int step = TickStepMs(m_nExpTime, maxTicks);
    if (step == 0) return {0};
    std::vector<int> ticks;
    // A long long counter cannot overflow when the experiment time is near the int limit.
    for (long long t = 0; t <= m_nExpTime; t += step) ticks.push_back(int(t));
    return ticks;
}

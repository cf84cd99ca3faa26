/*
 * Places labels greedily, trying lanes in order and comparing with each lane's rightmost edge.
 */
#include "export/labellanes.h"

#include <algorithm>

std::optional<int> CLabelLanes::Place(int left, int right) {
    for (std::size_t lane = 0; lane < m_rightmost.size(); ++lane) {
        std::optional<int>& rightmost = m_rightmost[lane];
        // With a gap of 10 and an edge at 50, left 60 fits and 59 does not.
        if (rightmost && left < *rightmost + m_nGap) continue;
        rightmost = std::max(right, rightmost.value_or(right));
        return int(lane);
    }
    return std::nullopt;
}

#pragma once

#include <optional>
#include <vector>

// Lines of labels side by side: each label goes into the first line where
// it keeps a gap from every label already there, or into none, so that no
// label is ever written over another.
class CLabelLanes {
public:
    CLabelLanes(int lanes, int gap)
        : m_rightmost(std::size_t(lanes > 0 ? lanes : 0)), m_nGap(gap) {}

    // The lane a label spanning left to right (exclusive) goes into, taken
    // from then on; none when it fits in no lane.
    std::optional<int> Place(int left, int right);

private:
    // The right edge of each lane's last label; none while it is empty.
    std::vector<std::optional<int>> m_rightmost;
    int m_nGap;
};

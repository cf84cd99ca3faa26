#pragma once

#include <climits>
#include <cmath>

// Converts to int by truncation toward zero, as a cast does for values in
// range. Values beyond int's range saturate and NaN gives 0, where a plain
// cast would be undefined: times and fractions read from a damaged file must
// not make drawing or editing misbehave.
inline int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

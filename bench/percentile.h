// The timers' one statistic: the value at that fraction of the sorted runs
// (0.5 the median, 0.9 the 90th percentile).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

inline double Percentile(std::vector<double> values, double at) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(at * static_cast<double>(values.size() - 1))];
}

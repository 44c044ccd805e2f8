#pragma once

#include <algorithm>
#include <vector>

// Figures the benchmarks share.

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

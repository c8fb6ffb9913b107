/*
 * Reduces lists of timings to one figure; both statistics take their list by value, so the sorting
 * leaves the caller's order alone.
 */
#include "bench/statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorivel::bench {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        throw std::runtime_error("no values");
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: share 0.5 of 5 values gives 2.5, so rank 3 and index 2. The
    // clamp below keeps share 0 on the first value.
    const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(at, 1)) - 1];
}

double median(std::vector<double> values) {
    if (values.empty())
        throw std::runtime_error("no values");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace zorivel::bench

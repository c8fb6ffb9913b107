/*
 * Elapsed seconds and order statistics for the benchmarks; an empty list makes both statistics
 * throw.
 */
#pragma once

#include <chrono>
#include <vector>

namespace zorivel::bench {

double secondsSince(std::chrono::steady_clock::time_point start);

double median(std::vector<double> values);
double percentile(std::vector<double> values, double share);

}  // namespace zorivel::bench

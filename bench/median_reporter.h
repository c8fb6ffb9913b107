#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace zorivel::bench {

// Shows the runs as the console reporter does and keeps the median real
// time of each benchmark, so that the ratios come from this very run.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Coloured only on a terminal, so logs stay plain text.
    MedianReporter();

    void ReportRuns(const std::vector<Run>& runs) override;

    // Seconds per iteration; throws when the benchmark did not run or failed.
    double seconds(const std::string& name) const;
    // Whether all of these ran, so a filtered run prints only its ratios.
    bool ran(std::initializer_list<std::string> names) const;

private:
    std::map<std::string, double> medians_;
};

// Runs the registered benchmarks with repetitions in random order, so peers
// measured side by side share the machine's noise. Arguments given on the
// command line win over these defaults.
void runInterleaved(int argc, char** argv, MedianReporter& reporter, int repetitions = 7);

}  // namespace zorivel::bench

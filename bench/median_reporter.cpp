/*
 * Filters the library's results into a map of seconds per benchmark while passing them on to the
 * console output. runInterleaved has to finish first; after that, ran and seconds look results up
 * by function name.
 */
#include "bench/median_reporter.h"

#include <unistd.h>

#include <stdexcept>

namespace zorivel::bench {

MedianReporter::MedianReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // A failed run stores nothing, so seconds throws for it, yet it is still printed below.
        if (run.error_occurred)
            continue;
        // With repetitions the library reports several aggregates, of which only the median is
        // kept; a benchmark run once has none, so its single iteration run stands in.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (median || single)
            medians_[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
}

double MedianReporter::seconds(const std::string& name) const {
    const auto found = medians_.find(name);
    if (found == medians_.end())
        throw std::runtime_error("benchmark " + name + " has no result");
    return found->second;
}

bool MedianReporter::ran(std::initializer_list<std::string> names) const {
    for (const std::string& name : names) {
        if (!medians_.contains(name))
            return false;
    }
    return true;
}

void runInterleaved(int argc, char** argv, MedianReporter& reporter, int repetitions) {
    // The argument array points into these strings, so they must outlive the Initialize call.
    std::vector<std::string> defaults = {
        "--benchmark_repetitions=" + std::to_string(repetitions),
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true",
    };
    std::vector<char*> arguments{argv[0]};
    for (std::string& d : defaults)
        arguments.push_back(d.data());
    // Placed after the defaults because the last occurrence of a flag wins.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    // Counted before the terminating null pointer, which is not an argument.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace zorivel::bench

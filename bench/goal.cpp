/*
 * Formats results as aligned lines on standard output and flushes each, so that lines already
 * reported survive a later crash.
 */
#include "bench/goal.h"

#include <cstdio>
#include <string>

namespace zorivel::bench {

bool reportGoal(std::string_view what, double value, std::string_view unit, Better better,
                double goal) {
    // Equality meets the goal. The unrounded value decides: 0.0504 against at most 0.05 prints as
    // 0.050 and is still missed.
    const bool met = better == Better::lower ? value <= goal : value >= goal;
    // printf needs a terminating null, which a string_view does not promise.
    const std::string name(what);
    const std::string u(unit);
    std::printf("GOAL   %-64s %8.3f%-3s goal %s %.2f%s   %s\n", name.c_str(), value, u.c_str(),
                better == Better::lower ? "<=" : ">=", goal, u.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

bool reportRatio(std::string_view what, double ratio, Better better, double goal) {
    return reportGoal(what, ratio, "", better, goal);
}

void reportFigure(std::string_view what, double value, std::string_view unit) {
    const std::string name(what);
    const std::string u(unit);
    std::printf("FIGURE %-64s %8.3f %s\n", name.c_str(), value, u.c_str());
    std::fflush(stdout);
}

}  // namespace zorivel::bench

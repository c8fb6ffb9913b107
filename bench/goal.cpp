#include "bench/goal.h"

#include <cstdio>
#include <string>

namespace zorivel::bench {

bool reportRatio(std::string_view what, double ratio, Better better, double goal) {
    const bool met = better == Better::lower ? ratio <= goal : ratio >= goal;
    const std::string name(what);
    std::printf("RATIO  %-64s %8.3f   goal %s %.2f   %s\n", name.c_str(), ratio,
                better == Better::lower ? "<=" : ">=", goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

void reportFigure(std::string_view what, double value, std::string_view unit) {
    const std::string name(what);
    const std::string u(unit);
    std::printf("FIGURE %-64s %8.3f %s\n", name.c_str(), value, u.c_str());
    std::fflush(stdout);
}

}  // namespace zorivel::bench

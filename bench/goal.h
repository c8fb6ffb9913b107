#pragma once

#include <string_view>

namespace zorivel::bench {

enum class Better { lower, higher };

// Prints one figure of the table: the value, the goal and whether it is met.
// Lines start with "GOAL" so ./benchmark can gather them into one summary.
// Returns whether the goal is met.
bool reportGoal(std::string_view what, double value, std::string_view unit, Better better,
                double goal);
// The same for a ratio of two figures of this run.
bool reportRatio(std::string_view what, double ratio, Better better, double goal);

// A figure shown for context, without a goal of its own.
void reportFigure(std::string_view what, double value, std::string_view unit);

}  // namespace zorivel::bench

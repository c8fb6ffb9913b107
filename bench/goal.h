#pragma once

#include <string_view>

namespace zorivel::bench {

enum class Better { lower, higher };

// Prints one figure of the table: the ratio, the goal and whether it is met.
// Lines start with "RATIO" so ./benchmark can gather them into one summary.
// Returns whether the goal is met.
bool reportRatio(std::string_view what, double ratio, Better better, double goal);

// A figure shown for context, without a goal of its own.
void reportFigure(std::string_view what, double value, std::string_view unit);

}  // namespace zorivel::bench

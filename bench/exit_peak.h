#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zorivel::bench {

// Runs a program to its end, its output thrown away, and returns its
// resident high-water mark in KiB as the kernel has it at the moment the
// program exits. Read at that moment from /proc, the figure is the
// program's own: the ru_maxrss that wait4 gives also carries the peak of
// the process it was forked from. Throws when the program fails: ends with
// another status than the one expected.
std::size_t exitPeakKiB(const std::vector<std::string>& argv, int expectedStatus = 0);

}  // namespace zorivel::bench

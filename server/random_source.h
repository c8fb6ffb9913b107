#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zorivel::sayings {

// The process's one source of random numbers: which saying a page shows and
// the session ids. Any thread may draw from it without a lock: each draw
// takes the next step of a SplitMix64 sequence, seeded from the system once.
// Fast and well mixed, but not meant for secrets: an observer of enough
// outputs could predict the next ones, which here only tells which saying
// comes next.
class RandomSource {
public:
    RandomSource();  // seeded from getrandom(2)
    explicit RandomSource(std::uint64_t seed) : state_(seed) {}
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    std::uint64_t next();
    // A number in [0, bound), bound > 0, by the multiply-and-shift method;
    // its bias is below 2^-32 for any collection that fits in memory.
    std::size_t below(std::size_t bound);

private:
    std::atomic<std::uint64_t> state_;
};

}  // namespace zorivel::sayings

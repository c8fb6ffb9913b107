#pragma once

#include <atomic>
#include <cstdint>

namespace zorivel::sayings::pages {

// The process's one source of random numbers: the seeds of new decks. Any
// thread may draw from it without a lock: each draw takes the next step of a
// SplitMix64 sequence, seeded from the system once. Fast and well mixed, but
// not meant for secrets: an observer of enough outputs could predict the
// next seeds, which without the deck key still tells nothing of the orders.
class RandomSource {
public:
    RandomSource();  // seeded from getrandom(2)
    explicit RandomSource(std::uint64_t seed) : state_(seed) {}
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    std::uint64_t next();

private:
    std::atomic<std::uint64_t> state_;
};

}  // namespace zorivel::sayings::pages

#include "server/pages/random_source.h"

#include <sys/random.h>

#include <chrono>

namespace zorivel::sayings::pages {

namespace {

std::uint64_t systemSeed() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        // Only a kernel older than 3.17 has no getrandom; the clock still
        // makes runs differ.
        seed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return seed;
}

}  // namespace

RandomSource::RandomSource() : state_(systemSeed()) {}

std::uint64_t RandomSource::next() {
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_.fetch_add(kGolden, std::memory_order_relaxed) + kGolden;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace zorivel::sayings::pages

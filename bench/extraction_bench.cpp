// Cutting and decoding the saying against a floor: the three marker
// searches done with memmem, and one pass over the two spans.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/answers.h"
#include "bench/goal.h"
#include "bench/median_reporter.h"
#include "retrieval/saying.h"

namespace {

using zorivel::kAuthorMarker;
using zorivel::kTextMarker;
using zorivel::kVoteMarker;

std::size_t find(std::string_view page, std::string_view marker) {
    const void* at = memmem(page.data(), page.size(), marker.data(), marker.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - page.data());
}

// What any extraction must do at least: find the markers and read every
// byte of the two texts once. The pass counts the code units the texts
// hold (every byte that does not continue a letter), so it cannot be
// skipped.
std::size_t floorPass(std::string_view page) {
    const std::size_t t = find(page, kTextMarker);
    const std::size_t v = find(page, kVoteMarker);
    const std::size_t a = find(page, kAuthorMarker);
    const std::size_t sayingStart = t + kTextMarker.size();
    const std::size_t authorStart = a + kAuthorMarker.size();
    const std::string_view saying =
        page.substr(sayingStart, a - zorivel::kSayingTrailerLength - sayingStart);
    const std::string_view author =
        page.substr(authorStart, v - zorivel::kAuthorTrailerLength - authorStart);
    std::size_t units = 0;
    for (const std::string_view span : {saying, author}) {
        for (const char c : span)
            units += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return units;
}

struct Page {
    const char* name;
    std::string bytes;
};

void registerPage(const Page& page) {
    const std::string base = std::string("extract/") + page.name;
    benchmark::RegisterBenchmark(
        (base + "/ours").c_str(),
        [&page](benchmark::State& state) {
            for (auto _ : state) {
                zorivel::Saying s = zorivel::extractSaying(page.bytes);
                benchmark::DoNotOptimize(s);
            }
            state.SetBytesProcessed(state.iterations() *
                                    static_cast<std::int64_t>(page.bytes.size()));
        })
        ->UseRealTime()
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(
        (base + "/floor").c_str(),
        [&page](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(floorPass(page.bytes));
            state.SetBytesProcessed(state.iterations() *
                                    static_cast<std::int64_t>(page.bytes.size()));
        })
        ->UseRealTime()
        ->MinTime(0.2);
}

}  // namespace

int main(int argc, char** argv) {
    // A page as the sayings site serves it, and a large one whose saying is
    // nearly as long as a press shows (7 KiB, some 4,000 characters), both
    // with the block past the middle of the page.
    const Page pages[] = {
        {"20KiB", zorivel::bench::sayingPage(20 * 1024, 300)},
        {"8MiB", zorivel::bench::sayingPage(8 * 1024 * 1024, 7 * 1024)},
    };
    for (const Page& page : pages) {
        // Both must cut the same texts, or the comparison means nothing.
        const zorivel::Saying s = zorivel::extractSaying(page.bytes);
        if (s.saying.empty() || s.saying.size() != floorPass(page.bytes) - s.author.size()) {
            std::fprintf(stderr, "extraction bench: the %s page does not extract\n", page.name);
            return 1;
        }
        registerPage(page);
    }
    zorivel::bench::MedianReporter reporter;
    zorivel::bench::runInterleaved(argc, argv, reporter);
    std::printf("\n");
    for (const Page& page : pages) {
        const std::string base = std::string("extract/") + page.name;
        if (reporter.ran({base + "/ours", base + "/floor"}))
            zorivel::bench::reportRatio(
                "extraction and decoding, " + std::string(page.name) + " page: ours / floor",
                reporter.seconds(base + "/ours") / reporter.seconds(base + "/floor"),
                zorivel::bench::Better::lower, 1.2);
    }
    return 0;
}

// The response reader fed arbitrary server bytes. The same bytes are read
// whole, cut where the input says, and one byte at a time: the outcome (error
// text, status, body, leftover, keep-alive) may not depend on the cuts.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "retrieval/http/work_counter.h"
#include "tests/http/reader_runner.h"

namespace {

using zorivel::http::TWorkMode;
using zorivel::http::WorkCounter;
using zorivel::testing::ReadOutcome;
using zorivel::testing::readWithSplits;

[[noreturn]] void fail(const char* what, const ReadOutcome& a, const ReadOutcome& b) {
    std::fprintf(stderr,
                 "%s\n  whole: done=%d status=%d error=\"%s\" body=%zu leftover=%zu\n"
                 "  split: done=%d status=%d error=\"%s\" body=%zu leftover=%zu\n",
                 what, a.done, a.status, a.error.c_str(), a.body.size(), a.leftover.size(), b.done,
                 b.status, b.error.c_str(), b.body.size(), b.leftover.size());
    std::abort();
}

// The body of an unfinished answer is what has been taken so far, which
// depends on the receives by design; only a finished one is compared.
ReadOutcome read(std::string_view bytes, const std::vector<std::size_t>& cuts, bool closeAtEnd,
                 WorkCounter* work = nullptr) {
    ReadOutcome out = readWithSplits(bytes, cuts, closeAtEnd, work);
    if (!out.done)
        out.body.clear();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool closeAtEnd = input.ConsumeBool();
    std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (std::size_t& cut : cuts)
        cut = input.ConsumeIntegral<std::uint16_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    for (std::size_t& cut : cuts)
        cut %= bytes.size() + 1;
    std::sort(cuts.begin(), cuts.end());

    // Work is counted only on the whole run: how it is split into reports
    // depends on the receives by design, but it never exceeds the body.
    std::int64_t begins = 0, ends = 0, counted = 0;
    WorkCounter work({[&](TWorkMode, std::int64_t) { ++begins; },
                      [&](TWorkMode, std::int64_t n) { counted += n; },
                      [&](TWorkMode) { ++ends; }});
    const ReadOutcome whole = read(bytes, {}, closeAtEnd, &work);

    if (whole.body.size() > bytes.size() || whole.leftover.size() > bytes.size())
        fail("the reader holds more than it was given", whole, whole);
    if (whole.done && (begins != ends || counted > static_cast<std::int64_t>(whole.body.size())))
        fail("work events do not add up for a complete answer", whole, whole);

    const ReadOutcome split = read(bytes, cuts, closeAtEnd);
    if (!(split == whole))
        fail("cutting the input changed the outcome", whole, split);

    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        everyByte.push_back(i);
    const ReadOutcome bytewise = read(bytes, everyByte, closeAtEnd);
    if (!(bytewise == whole))
        fail("feeding one byte at a time changed the outcome", whole, bytewise);
    return 0;
}

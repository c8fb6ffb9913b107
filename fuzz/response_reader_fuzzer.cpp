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

#include "tests/http/reader_runner.h"

namespace {

using zorivel::http::ReadEvent;
using zorivel::http::ReadEvents;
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
                 ReadEvents& found) {
    ReadOutcome out = readWithSplits(bytes, cuts, closeAtEnd, found);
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

    // Work is checked only on the whole run: how it is split into reports
    // depends on the receives by design. Runs nest in nothing, each count
    // grows within its run, the counts of a complete answer never exceed
    // its body, and the head and the end of the answer come once each.
    ReadEvents found;
    const ReadOutcome whole = read(bytes, {}, closeAtEnd, found);

    if (whole.body.size() > bytes.size() || whole.leftover.size() > bytes.size())
        fail("the reader holds more than it was given", whole, whole);
    bool open = false;
    std::int64_t run = 0, counted = 0;
    int heads = 0, completes = 0;
    for (const ReadEvent& e : found) {
        switch (e.kind) {
            case ReadEvent::Kind::headComplete:
                if (heads++ > 0 || open)
                    fail("a second head, or one inside a run of work", whole, whole);
                break;
            case ReadEvent::Kind::workBegin:
                if (open || heads == 0)
                    fail("work begins inside a run, or before the head", whole, whole);
                open = true;
                run = 0;
                break;
            case ReadEvent::Kind::workProgress:
                if (!open || e.value <= run)
                    fail("work progress outside a run, or not growing", whole, whole);
                counted += e.value - run;
                run = e.value;
                break;
            case ReadEvent::Kind::workEnd:
                if (!open)
                    fail("work ends without a run", whole, whole);
                open = false;
                break;
            case ReadEvent::Kind::bodyComplete:
                if (completes++ > 0 || open || heads == 0)
                    fail("the answer completes twice, inside a run or before its head", whole,
                         whole);
                break;
        }
    }
    if (whole.done && (completes != 1 || counted > static_cast<std::int64_t>(whole.body.size())))
        fail("work events do not add up for a complete answer", whole, whole);

    ReadEvents ignored;
    const ReadOutcome split = read(bytes, cuts, closeAtEnd, ignored);
    if (!(split == whole))
        fail("cutting the input changed the outcome", whole, split);

    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        everyByte.push_back(i);
    const ReadOutcome bytewise = read(bytes, everyByte, closeAtEnd, ignored);
    if (!(bytewise == whole))
        fail("feeding one byte at a time changed the outcome", whole, bytewise);
    return 0;
}

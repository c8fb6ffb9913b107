#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "retrieval/http/work.h"

namespace zorivel::http {

// Counts work for each mode with a nesting level, so that nested parts of
// one transfer raise a single begin and end. Events go to the callbacks;
// an exception they throw leaves the counter consistent and propagates.
class WorkCounter {
public:
    struct Events {
        std::function<void(TWorkMode, std::int64_t workCountMax)> begin;
        std::function<void(TWorkMode, std::int64_t workCount)> work;
        std::function<void(TWorkMode)> end;
    };

    explicit WorkCounter(Events events = {}) : events_(std::move(events)) {}

    // Raises the level; at level 1 the count restarts and OnWorkBegin is raised.
    void beginWork(TWorkMode mode, std::int64_t expectedTotal);
    // Adds n and raises OnWork with the running count, while work is open.
    void doWork(TWorkMode mode, std::int64_t n);
    // Raises OnWorkEnd at level 1, then lowers the level.
    void endWork(TWorkMode mode);

    int level(TWorkMode mode) const { return slot(mode).level; }
    std::int64_t count(TWorkMode mode) const { return slot(mode).count; }
    std::int64_t countMax(TWorkMode mode) const { return slot(mode).max; }

private:
    struct Slot {
        int level = 0;
        std::int64_t count = 0;
        std::int64_t max = 0;
    };
    Slot& slot(TWorkMode mode) { return slots_[static_cast<std::size_t>(mode)]; }
    const Slot& slot(TWorkMode mode) const { return slots_[static_cast<std::size_t>(mode)]; }

    Events events_;
    std::array<Slot, 2> slots_{};
};

}  // namespace zorivel::http

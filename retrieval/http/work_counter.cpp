#include "retrieval/http/work_counter.h"

namespace zorivel::http {

void WorkCounter::beginWork(TWorkMode mode, std::int64_t expectedTotal) {
    Slot& s = slot(mode);
    if (++s.level == 1) {
        s.max = expectedTotal;
        s.count = 0;
        if (events_.begin)
            events_.begin(mode, expectedTotal);
    }
}

void WorkCounter::doWork(TWorkMode mode, std::int64_t n) {
    Slot& s = slot(mode);
    if (s.level < 1)
        return;
    s.count += n;
    if (events_.work)
        events_.work(mode, s.count);
}

void WorkCounter::endWork(TWorkMode mode) {
    Slot& s = slot(mode);
    if (s.level < 1)
        return;
    // Lower the level even when the handler throws, so the next transfer
    // starts at level 0 again.
    struct Lower {
        int& level;
        ~Lower() { --level; }
    } lower{s.level};
    if (s.level == 1 && events_.end)
        events_.end(mode);
}

}  // namespace zorivel::http

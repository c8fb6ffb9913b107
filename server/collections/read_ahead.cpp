#include "server/collections/read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zorivel::sayings::collections {

namespace {

// Beyond a few readers the taker's own share (copying into the store and the
// collection's fingerprint) is what is left.
constexpr unsigned kMostReaders = 4;

}  // namespace

ReadAhead::ReadAhead(std::vector<std::filesystem::path> files, std::vector<std::uintmax_t> sizes)
    : files_(std::move(files)), sizes_(std::move(sizes)), done_(files_.size()) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const auto readers =
        static_cast<unsigned>(std::min<std::size_t>({processors, kMostReaders, files_.size()}));
    if (readers < 2) {
        return;
    }
    for (unsigned i = 0; i < readers; ++i) {
        try {
            readers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // no more threads: those started read, or the taker does
        }
    }
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& reader : readers_) {
        reader.join();
    }
}

void ReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waitingForRoom_;
        room_.wait(lock, [this] {
            return stopping_ || nextToRead_ == files_.size() || bytesAhead_ == 0 ||
                   bytesAhead_ + sizes_[nextToRead_] <= kReadAheadBytes;
        });
        --waitingForRoom_;
        if (stopping_ || nextToRead_ == files_.size()) {
            return;
        }
        const std::size_t index = nextToRead_++;
        bytesAhead_ += sizes_[index];
        lock.unlock();
        FileEntries entries = readFileEntries(files_[index]);
        lock.lock();
        done_[index] = std::move(entries);
        // Waking costs more than the wait most files take: only the taker
        // waiting for this very file is woken.
        if (takerWaitsFor_ == index) {
            read_.notify_one();
        }
    }
}

FileEntries ReadAhead::takeNext() {
    const std::size_t index = nextToTake_++;
    if (readers_.empty()) {
        return readFileEntries(files_[index]);
    }
    std::unique_lock lock(mutex_);
    takerWaitsFor_ = index;
    read_.wait(lock, [&] { return done_[index].has_value(); });
    takerWaitsFor_ = kNoFile;
    FileEntries entries = std::move(*done_[index]);
    done_[index].reset();
    bytesAhead_ -= sizes_[index];
    const bool readersWait = waitingForRoom_ > 0;
    lock.unlock();
    if (readersWait) {
        room_.notify_all();
    }
    return entries;
}

}  // namespace zorivel::sayings::collections

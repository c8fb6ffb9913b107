#include "server/collections/read_ahead.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace zorivel::sayings::collections {

namespace {

// Beyond a few readers they wait on each other in the system (mapping and
// faulting pages in one address space) more than they read.
constexpr unsigned kMostReaders = 6;
// Buffers are kept for later files up to this size: a larger one would keep
// the pages of one large file resident for every small one after it.
constexpr std::size_t kKeptRoom = 512 * 1024;

// The processors this process may run on: readers beyond them only take
// turns with the taker.
unsigned usableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The buffer, or nothing when it is too large to keep.
MappedText keptRoom(MappedText room) {
    return room.capacity() <= kKeptRoom ? std::move(room) : MappedText();
}

}  // namespace

ReadAhead::ReadAhead(std::vector<std::filesystem::path> files, std::vector<std::uintmax_t> sizes,
                     std::vector<EarlierReading> earlier)
    : files_(std::move(files)),
      sizes_(std::move(sizes)),
      earlier_(earlier.empty() ? std::vector<EarlierReading>(files_.size()) : std::move(earlier)),
      done_(files_.size()) {
    // A processor is left to the taker, which says what each file left out
    // and adds its part to the store as it comes.
    const unsigned processors = usableProcessors();
    const auto readers =
        static_cast<unsigned>(std::min<std::size_t>({processors - 1, kMostReaders, files_.size()}));
    if (files_.size() < 2 || readers < 1) {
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
    MappedText buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waitingForRoom_;
        room_.wait(lock, [this] { return stopping_ || hasRoom(); });
        --waitingForRoom_;
        if (stopping_ || nextToRead_ == files_.size()) {
            return;
        }
        const std::size_t index = nextToRead_++;
        bytesAhead_ += sizes_[index];
        // Room for more: the next reader is woken by this one, not the taker.
        if (waitingForRoom_ > 0 && hasRoom()) {
            room_.notify_one();
        }
        lock.unlock();
        FileEntries entries = readFileEntries(files_[index], buffer, earlier_[index]);
        buffer = keptRoom(std::move(buffer));
        lock.lock();
        done_[index] = std::move(entries);
        // Waking costs more than the wait most files take: only the taker
        // waiting for this very file is woken.
        if (takerWaitsFor_ == index) {
            read_.notify_one();
        }
    }
}

bool ReadAhead::hasRoom() const {
    return nextToRead_ == files_.size() || bytesAhead_ == 0 ||
           bytesAhead_ + sizes_[nextToRead_] <= kReadAheadBytes;
}

FileEntries ReadAhead::takeNext() {
    const std::size_t index = nextToTake_++;
    if (readers_.empty()) {
        FileEntries entries = readFileEntries(files_[index], buffer_, earlier_[index]);
        buffer_ = keptRoom(std::move(buffer_));
        return entries;
    }
    std::unique_lock lock(mutex_);
    takerWaitsFor_ = index;
    read_.wait(lock, [&] { return done_[index].has_value(); });
    takerWaitsFor_ = kNoFile;
    FileEntries entries = std::move(*done_[index]);
    done_[index].reset();
    bytesAhead_ -= sizes_[index];
    // One reader is woken, and only when the next file now fits: waking
    // costs the taker more than most files take to read.
    const bool wake = waitingForRoom_ > 0 && hasRoom();
    lock.unlock();
    if (wake) {
        room_.notify_one();
    }
    return entries;
}

}  // namespace zorivel::sayings::collections

#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/collections/collection_file.h"

namespace zorivel::sayings::collections {

// Reads collection files on a few threads of its own, ahead of the one
// taking them, which takes them one by one in their order. Parsing is most
// of the cost of loading, and files are independent, so a collection of
// many files loads in a fraction of the time; what is said and served still
// comes in the files' order, from the taker's thread.
//
// Memory stays bounded: the files read and not yet taken hold at most about
// kReadAheadBytes of text (one file larger than that is read alone), each
// as its sayings, and each reader holds the bytes of the file at hand. The
// sayings of a load that succeeds go into its store as they are, so the
// bound costs a load nothing it would not hold anyway; it is wide enough
// that a few large files under way do not keep the other readers waiting.
class ReadAhead {
public:
    static constexpr std::uintmax_t kReadAheadBytes = 12 * 1024 * 1024;

    // sizes: each file's size as listed, for the bound; earlier: what the
    // last load read of each, or nothing. With one file, or one processor,
    // every file is read on the taker's thread.
    ReadAhead(std::vector<std::filesystem::path> files, std::vector<std::uintmax_t> sizes,
              std::vector<EarlierReading> earlier = {});
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Stops reading ahead, waiting for the files under way.
    ~ReadAhead();

    // The next file in order; at most as many times as there are files.
    FileEntries takeNext();

private:
    void work();
    // Whether a reader may start on the next file (or find there is none).
    bool hasRoom() const;

    const std::vector<std::filesystem::path> files_;
    const std::vector<std::uintmax_t> sizes_;
    const std::vector<EarlierReading> earlier_;
    std::mutex mutex_;
    std::condition_variable read_;  // a file was read
    std::condition_variable room_;  // a file was taken, or reading stops
    std::vector<std::optional<FileEntries>> done_;
    std::size_t nextToRead_ = 0;
    std::size_t nextToTake_ = 0;
    std::uintmax_t bytesAhead_ = 0;  // listed sizes of files being read or not yet taken
    static constexpr std::size_t kNoFile = static_cast<std::size_t>(-1);
    std::size_t takerWaitsFor_ = kNoFile;
    unsigned waitingForRoom_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
    // For the files read on the taker's thread.
    MappedText buffer_;
};

}  // namespace zorivel::sayings::collections

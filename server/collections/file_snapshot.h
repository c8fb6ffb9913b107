#pragma once

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <span>
#include <vector>

namespace zorivel::sayings::collections {

// The collection files a load read and the strfile index beside each, as
// stat saw them before the reading, so that a reload can tell that none of
// them changed without reading them again: the same file (device, inode),
// the same size, modification and change times, as make and git tell it.
class FileSnapshot {
public:
    FileSnapshot() = default;
    static FileSnapshot of(std::span<const std::filesystem::path> files);

    // Whether the same files are as they were, and had last changed more
    // than settled before the earlier snapshot was taken: a file written in
    // the same tick of the file system's clock as it was read may have
    // changed without its times showing it, and some file systems keep
    // whole seconds only (FAT two).
    bool unchangedSince(const FileSnapshot& earlier, std::chrono::seconds settled) const;

    // The same a file at a time: for each file of this snapshot, whether it
    // and its index are as the earlier snapshot found them under the same
    // name, and had settled before it.
    std::vector<bool> unchangedFiles(const FileSnapshot& earlier,
                                     std::chrono::seconds settled) const;

    static constexpr std::chrono::seconds kSettled{3};

private:
    struct Identity {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        off_t size = 0;
        std::timespec modified{};
        std::timespec changed{};
        bool sameAs(const Identity& other) const;
        bool settledBefore(const std::timespec& settled) const;
    };
    std::timespec settledBefore(std::chrono::seconds settled) const;
    static Identity identityOf(const std::filesystem::path& file);

    std::vector<std::filesystem::path> files_;
    std::vector<Identity> identities_;  // each file's, then its index's
    std::timespec taken_{};             // the time the snapshot was taken
};

}  // namespace zorivel::sayings::collections

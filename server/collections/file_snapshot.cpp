/*
 * Records what stat says of each collection file and its strfile index, and compares two such
 * records to tell whether an earlier reading still stands. Identities lie in pairs, the file's at
 * 2 * i and its index's at 2 * i + 1, and the per-file comparison relies on that layout. Equal
 * identities are not enough: the earlier ones must also have settled before their snapshot was
 * taken.
 */
#include "server/collections/file_snapshot.h"

#include <algorithm>
#include <map>

#include "server/collections/strfile_index.h"

namespace zorivel::sayings::collections {

namespace {

bool before(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool sameTime(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileSnapshot::Identity::sameAs(const Identity& other) const {
    return present == other.present && device == other.device && inode == other.inode &&
           mode == other.mode && size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
}

// Any failure of stat, not only a missing file, gives the default identity, so two failed looks
// compare as the same.
FileSnapshot::Identity FileSnapshot::identityOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return {};
    }
    return {true,
            status.st_dev,
            status.st_ino,
            status.st_mode,
            status.st_size,
            status.st_mtim,
            status.st_ctim};
}

// The clock is read before the first stat, so a file written while the snapshot is being made is
// not settled by it.
FileSnapshot FileSnapshot::of(std::span<const std::filesystem::path> files) {
    FileSnapshot snapshot;
    ::clock_gettime(CLOCK_REALTIME, &snapshot.taken_);
    snapshot.files_.assign(files.begin(), files.end());
    snapshot.identities_.reserve(files.size() * 2);
    for (const auto& file : files) {
        snapshot.identities_.push_back(identityOf(file));
        snapshot.identities_.push_back(identityOf(strfileIndexPath(file)));
    }
    return snapshot;
}

// An absent file has no times to wait for, so a missing index does not hold back reuse. The
// comparison is strict: a change exactly at the limit has not settled.
bool FileSnapshot::Identity::settledBefore(const std::timespec& settled) const {
    return !present || (before(modified, settled) && before(changed, settled));
}

std::timespec FileSnapshot::settledBefore(std::chrono::seconds settledFor) const {
    std::timespec settled = taken_;
    // Whole seconds come off and the nanoseconds stay: taken at 100.5 s with 3 s to settle, the
    // limit is 97.5 s.
    settled.tv_sec -= static_cast<std::time_t>(settledFor.count());
    return settled;
}

bool FileSnapshot::unchangedSince(const FileSnapshot& earlier,
                                  std::chrono::seconds settledFor) const {
    // The order of the files counts too: the same names given in another order are a change.
    if (files_ != earlier.files_ ||
        !std::equal(identities_.begin(), identities_.end(), earlier.identities_.begin(),
                    earlier.identities_.end(),
                    [](const Identity& a, const Identity& b) { return a.sameAs(b); })) {
        return false;
    }
    const std::timespec settled = earlier.settledBefore(settledFor);
    return std::all_of(earlier.identities_.begin(), earlier.identities_.end(),
                       [&](const Identity& identity) { return identity.settledBefore(settled); });
}

std::vector<bool> FileSnapshot::unchangedFiles(const FileSnapshot& earlier,
                                               std::chrono::seconds settledFor) const {
    std::map<std::filesystem::path, std::size_t> earlierAt;
    for (std::size_t i = 0; i < earlier.files_.size(); ++i) {
        // A name given twice keeps its first place, as emplace leaves an existing key alone.
        earlierAt.emplace(earlier.files_[i], i);
    }
    const std::timespec settled = earlier.settledBefore(settledFor);
    std::vector<bool> unchanged(files_.size(), false);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const auto found = earlierAt.find(files_[i]);
        if (found == earlierAt.end()) {
            // A file the earlier snapshot did not hold stays false.
            continue;
        }
        const Identity* now = &identities_[2 * i];
        const Identity* then = &earlier.identities_[2 * found->second];
        // The file itself must be present, while its index may be absent as long as it was absent
        // before too.
        unchanged[i] = now[0].present && now[0].sameAs(then[0]) && now[1].sameAs(then[1]) &&
                       then[0].settledBefore(settled) && then[1].settledBefore(settled);
    }
    return unchanged;
}

}  // namespace zorivel::sayings::collections

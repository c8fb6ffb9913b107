/*
 * Each load lists the files and takes a snapshot of them, then either returns the store in hand or
 * builds a new one with the help of the earlier readings. The store, snapshot, warnings and
 * readings are replaced together, and only after the reading has succeeded, so they describe one
 * and the same load even when a later one throws.
 */
#include "server/collections/saying_store_source.h"

#include <utility>

namespace zorivel::sayings::collections {

SayingStoreSource::SayingStoreSource(std::vector<std::filesystem::path> paths,
                                     CollectionOptions options, std::chrono::seconds settled)
    : paths_(std::move(paths)), options_(std::move(options)), settled_(settled) {}

std::shared_ptr<const SayingStore> SayingStoreSource::load() {
    keptLast_ = false;
    std::vector<std::string> warnings;
    CollectionOptions recording = options_;
    // Lines are collected as well as passed on, so that a later load that keeps the store can say
    // them again.
    recording.warn = [&](const std::string& line) {
        warnings.push_back(line);
        if (options_.warn) {
            options_.warn(line);
        }
    };
    SayingStoreLoad loading(paths_, recording);
    // Taken before any file is read: a file that changes while it is read
    // differs from it at the next reload.
    FileSnapshot now = FileSnapshot::of(loading.files());
    if (current_ != nullptr && now.unchangedSince(read_, settled_)) {
        if (options_.warn) {
            for (const std::string& line : warnings_) {
                options_.warn(line);
            }
        }
        keptLast_ = true;
        return current_;
    }
    std::vector<EarlierReading> earlier(loading.files().size());
    if (current_ != nullptr) {
        const std::vector<bool> unchanged = now.unchangedFiles(read_, settled_);
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            const auto found = readings_.find(loading.files()[i]);
            if (found != readings_.end()) {
                // This points into readings_, which must therefore stay untouched until the read
                // below is done.
                earlier[i] = {&found->second, unchanged[i]};
            }
        }
    }
    FileReadings readings;
    auto fresh = std::make_shared<const SayingStore>(loading.read(std::move(earlier), &readings));
    current_ = fresh;
    read_ = std::move(now);
    warnings_ = std::move(warnings);
    readings_ = std::move(readings);
    return fresh;
}

}  // namespace zorivel::sayings::collections

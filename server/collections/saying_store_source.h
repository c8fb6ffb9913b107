#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/collections/file_snapshot.h"
#include "server/collections/saying_store.h"
#include "server/collections/sayings_collection.h"

namespace zorivel::sayings::collections {

// The collection the server serves, loaded at start and again at every
// reload. A reload that finds every file as the last load read it (the same
// listing, and each file and its strfile index the same to stat, well before
// that load: file_snapshot.h) keeps the store it has instead of reading it
// all again, and says again what that load said of the files: a SIGHUP that
// only reopens the access log or renews the certificate costs the listing,
// not a second collection beside the one serving. Any other reload reads
// only the files that changed: a file stat finds as the last load did serves
// the part it had (saying_store.h), and so does a file read again whose
// entries come out the same, as after a package upgrade that rewrote it; so
// the new store beside the serving one holds only what changed.
class SayingStoreSource {
public:
    // settled: how long before a load a file must have last changed for a
    // reload to trust that its times show any change since.
    SayingStoreSource(std::vector<std::filesystem::path> paths, CollectionOptions options,
                      std::chrono::seconds settled = FileSnapshot::kSettled);

    // The collection as the files hold it now. Throws what loadSayingStore
    // throws; the store kept then stays for the next reload to compare with.
    std::shared_ptr<const SayingStore> load();

    // Whether the last load kept the store it had.
    bool keptLast() const { return keptLast_; }

private:
    const std::vector<std::filesystem::path> paths_;
    const CollectionOptions options_;
    const std::chrono::seconds settled_;
    std::shared_ptr<const SayingStore> current_;
    FileSnapshot read_;                  // the files as current_ was read from them
    std::vector<std::string> warnings_;  // what reading them said
    FileReadings readings_;              // what it read of each file it serves
    bool keptLast_ = false;
};

}  // namespace zorivel::sayings::collections

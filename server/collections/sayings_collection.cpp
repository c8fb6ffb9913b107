/*
 * Turns paths into one joined collection, either as a list of entries or as a compact store. The
 * loader first flattens the paths and directory listings into one ordered list of files, then
 * takes their readings in that same order, checks each one and hands it to a target. Which result
 * comes out depends only on the target, so both kinds of load share the same limits, refusals and
 * warnings.
 */
#include "server/collections/sayings_collection.h"

#include <algorithm>
#include <exception>
#include <string>

#include "server/collections/collection_file.h"
#include "server/collections/collection_format.h"
#include "server/collections/fortune_collection.h"
#include "server/collections/fortune_directory.h"
#include "server/collections/read_ahead.h"
#include "server/collections/strfile_index.h"
#include "server/collections/tab_separated_collection.h"

namespace zorivel::sayings::collections {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

// Where the loader puts each file's sayings once the file is to be served.
class LoadTarget {
public:
    virtual ~LoadTarget() = default;
    virtual void take(const std::filesystem::path& name, const FileEntries& file) = 0;
};

class EntriesTarget final : public LoadTarget {
public:
    void take(const std::filesystem::path&, const FileEntries& file) override {
        file.giveTo(entries);
    }

    ReadingSink entries;
};

// Fills the store and, when given a map, keeps a copy of each reading for the next load to compare
// with. A null map means no readings are wanted.
class StoreTarget final : public LoadTarget {
public:
    explicit StoreTarget(FileReadings* readings) : readings_(readings) {}

    void take(const std::filesystem::path& name, const FileEntries& file) override {
        file.giveTo(store);
        if (readings_ != nullptr) {
            // A file named twice is stored twice but has one reading here, the later one.
            readings_->insert_or_assign(name, file);
        }
    }

    SayingStore store;

private:
    FileReadings* readings_;
};

// The collections together outgrew their limit: nothing more is read, not
// even from the rest of a directory.
class JoinedTooLarge : public SayingsSourceError {
public:
    explicit JoinedTooLarge(const std::string& file)
        : SayingsSourceError(
              file + ": the collections together are larger than 64 MiB; refusing to load more") {}
};

}  // namespace

// Reads the files and directories given, in order, into a target.
class CollectionLoader {
public:
    // Lists the directories' files at once, so their sizes are known first.
    CollectionLoader(std::span<const std::filesystem::path> paths, const CollectionOptions& options)
        : options_(options) {
        for (const auto& path : paths) {
            Source source{path, false, {}};
            std::error_code error;
            // A path whose status cannot be read counts as a plain file, so its failure shows up
            // when it is read rather than here.
            if (std::filesystem::is_directory(path, error)) {
                source.directory = true;
                try {
                    source.found = fortuneFilesIn(path, options_.offensive);
                } catch (const std::filesystem::filesystem_error& failure) {
                    throw SayingsSourceError(path.string() +
                                             ": cannot read: " + failure.code().message());
                }
            }
            sources_.push_back(std::move(source));
        }
        // This order must match the walk in load(), because readings are taken by turn and not by
        // name.
        for (const Source& source : sources_) {
            if (source.directory) {
                files_.insert(files_.end(), source.found.files.begin(), source.found.files.end());
            } else {
                files_.push_back(source.path);
            }
        }
        for (const auto& file : files_) {
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            // A size that cannot be had is entered as 0, which keeps sizes_ in step with files_.
            sizes_.push_back(error ? 0 : size);
        }
    }

    const std::vector<std::filesystem::path>& files() const { return files_; }

    void load(LoadTarget& target, std::vector<EarlierReading> earlier = {}) {
        ReadAhead files(files_, sizes_, std::move(earlier));
        for (const Source& source : sources_) {
            if (source.directory) {
                loadDirectory(source, files, target);
            } else {
                takeFile(source.path, files, target);
            }
        }
    }

private:
    struct Source {
        std::filesystem::path path;
        bool directory;
        FortuneDirectory found;  // a directory's fortune files
    };

    void warn(const std::string& line) const {
        if (options_.warn) {
            options_.warn(line);
        }
    }

    // Gives the sayings of one file, read ahead, to the target; throws
    // SayingsSourceError naming it, giving none of them.
    void takeFile(const std::filesystem::path& file, ReadAhead& files, LoadTarget& target) {
        const std::string name = file.string();
        // The reading is taken before anything can throw, so a file that is refused still uses up
        // its turn and the next file in a directory gets its own reading.
        FileEntries read = files.takeNext();
        try {
            // Bytes count towards the joined limit even if the file is refused further down.
            // Exactly 67108864 bytes still pass; one more throws.
            joinedBytes_ += read.bytes;
            if (joinedBytes_ > kMaxJoinedCollectionBytes) {
                throw JoinedTooLarge(name);
            }
            // Notes come before the error is rethrown, so they are heard even when the file is
            // refused.
            for (const std::string& note : read.notes) {
                warn(note);
            }
            if (read.error) {
                std::rethrow_exception(read.error);
            }
            // With 3 sayings read and 2 skipped, entries is 5 and the warning says "2 of 5 entries
            // skipped". With 0 and 2 the file is refused as having no entry that can be shown, and
            // with 0 and 0 as holding no sayings.
            const std::size_t entries = read.sayings() + read.skipped;
            if (read.sayings() == 0) {
                throw CollectionFileError(entries == 0 ? "holds no sayings"
                                                       : "no entry can be shown (" +
                                                             read.describeSkipped() + ")");
            }
            if (read.skipped > 0) {
                warn(name + ": " + std::to_string(read.skipped) + " of " + std::to_string(entries) +
                     " entries skipped (" + read.describeSkipped() + ")");
            }
        } catch (const CollectionError& error) {
            throw SayingsSourceError(name + ':' + std::to_string(error.line()) + ": " +
                                     error.what());
        } catch (const CollectionFileError& error) {
            throw SayingsSourceError(name + ": " + error.what());
        }
        // Reached only once every check has passed, so a refused file leaves nothing behind in the
        // target.
        target.take(file, read);
    }

    void loadDirectory(const Source& source, ReadAhead& files, LoadTarget& target) {
        bool served = false;
        for (const auto& file : source.found.files) {
            try {
                takeFile(file, files, target);
                // One file served is enough to accept the directory.
                served = true;
            } catch (const JoinedTooLarge&) {
                throw;
            } catch (const SayingsSourceError& error) {
                warn(std::string(error.what()) + "; left out");
            }
        }
        if (!served) {
            throw SayingsSourceError(
                source.path.string() +
                (source.found.files.empty() && source.found.offensiveLeftOut > 0
                     ? ": holds only offensive fortune files; give --offensive to serve them"
                     : ": holds no fortune file that can be served"));
        }
    }

    // A reference, so the options must outlive the loader.
    const CollectionOptions& options_;
    std::vector<Source> sources_;
    // Every file to read, in order, and its size as listed.
    std::vector<std::filesystem::path> files_;
    std::vector<std::uintmax_t> sizes_;
    // Runs on across all files and is not reset by load(), so a second load() on the same loader
    // would count on from the first.
    std::uintmax_t joinedBytes_ = 0;
};

void readCollection(std::string_view text, EntrySink& sink) {
    // The mark goes before the format is detected, so neither the detection nor the readers see
    // it.
    text = withoutByteOrderMark(text);
    switch (detectCollectionFormat(text)) {
        case CollectionFormat::Fortune:
            readFortune(text, {}, sink);
            return;
        case CollectionFormat::TabSeparated:
            readTabSeparated(text, sink);
            return;
    }
}

CollectionReading parseCollection(std::string_view text) {
    ReadingSink sink;
    readCollection(text, sink);
    return std::move(sink.reading);
}

std::vector<SayingEntry> loadCollections(std::span<const std::filesystem::path> files,
                                         const CollectionOptions& options) {
    EntriesTarget target;
    // The temporary loader lives until load() returns, and the caller's options outlive it.
    CollectionLoader(files, options).load(target);
    return std::move(target.entries.reading.sayings);
}

// The loader is given the member options_, not the parameter, because it keeps a reference. That
// needs options_ to be declared before loader_ in the class, since members are initialised in
// order of declaration.
SayingStoreLoad::SayingStoreLoad(std::span<const std::filesystem::path> paths,
                                 CollectionOptions options)
    : options_(std::move(options)), loader_(std::make_unique<CollectionLoader>(paths, options_)) {}

// Defined here because deleting through the unique_ptr needs the complete CollectionLoader, which
// the header only declares.
SayingStoreLoad::~SayingStoreLoad() = default;

std::span<const std::filesystem::path> SayingStoreLoad::files() const {
    return loader_->files();
}

// The entries of earlier go by position in files(). If the load throws, the partly filled store is
// dropped, but readings may already hold the files taken before the failure.
SayingStore SayingStoreLoad::read(std::vector<EarlierReading> earlier, FileReadings* readings) {
    StoreTarget target(readings);
    loader_->load(target, std::move(earlier));
    return std::move(target.store);
}

SayingStore loadSayingStore(std::span<const std::filesystem::path> files,
                            const CollectionOptions& options) {
    return SayingStoreLoad(files, options).read();
}

}  // namespace zorivel::sayings::collections

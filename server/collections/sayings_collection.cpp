#include "server/collections/sayings_collection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "server/collections/collection_format.h"
#include "server/collections/fortune_collection.h"
#include "server/collections/fortune_directory.h"
#include "server/collections/strfile_index.h"
#include "server/collections/tab_separated_collection.h"

namespace zorivel::sayings::collections {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A warning names this many of the entries it left out; "…" stands for the rest.
constexpr std::size_t kSkippedNamed = 3;

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

std::string readCollectionFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        throw CollectionFileError("cannot read: " + error.message());
    }
    if (size > kMaxCollectionBytes) {
        throw CollectionFileError("larger than 16 MiB; refusing to load it");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CollectionFileError(std::string("cannot open: ") + std::strerror(errno));
    }
    // The size may change after it was looked at; never read past the limit.
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxCollectionBytes) {
            throw CollectionFileError("larger than 16 MiB; refusing to load it");
        }
    }
    if (in.bad()) {
        throw CollectionFileError("cannot read the file");
    }
    return text;
}

// "line 268: control character; line 300: invalid UTF-8; …"
std::string describeSkipped(const std::vector<SkippedEntry>& skipped) {
    std::string described;
    for (std::size_t i = 0; i < skipped.size() && i < kSkippedNamed; ++i) {
        if (i > 0) {
            described += "; ";
        }
        described += "line " + std::to_string(skipped[i].line) + ": " + skipped[i].problem;
    }
    if (skipped.size() > kSkippedNamed) {
        described += "; \xE2\x80\xA6";
    }
    return described;
}

// An index given in place of its text: by its content, or, for an index
// that does not read as one, by its name when the text it belongs to lies
// beside it and it holds the zero bytes no text holds.
bool isStrfileIndex(const std::filesystem::path& file, std::string_view bytes) {
    if (readStrfileHeader(bytes, bytes.size())) {
        return true;
    }
    const std::string name = file.string();
    std::error_code error;
    return name.ends_with(kStrfileIndexSuffix) && bytes.find('\0') != std::string_view::npos &&
           std::filesystem::is_regular_file(
               name.substr(0, name.size() - kStrfileIndexSuffix.size()), error);
}

// The collections together outgrew their limit: nothing more is read, not
// even from the rest of a directory.
class JoinedTooLarge : public SayingsSourceError {
public:
    explicit JoinedTooLarge(const std::string& file)
        : SayingsSourceError(
              file + ": the collections together are larger than 64 MiB; refusing to load more") {}
};

// Reads the files and directories given, in order, handing each file's
// sayings to a taker.
class CollectionLoader {
public:
    using Take = std::function<void(std::vector<SayingEntry>)>;

    // Lists the directories' files at once, so their sizes are known first.
    CollectionLoader(std::span<const std::filesystem::path> paths, const CollectionOptions& options)
        : options_(options) {
        for (const auto& path : paths) {
            Source source{path, false, {}};
            std::error_code error;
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
    }

    // About how many bytes of text there is to read: each file's size, up to
    // the limits.
    std::uintmax_t textBytes() const {
        std::uintmax_t total = 0;
        auto add = [&total](const std::filesystem::path& file) {
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            total += error ? 0 : std::min(size, kMaxCollectionBytes);
        };
        for (const Source& source : sources_) {
            if (source.directory) {
                std::for_each(source.found.files.begin(), source.found.files.end(), add);
            } else {
                add(source.path);
            }
        }
        return std::min(total, kMaxJoinedCollectionBytes);
    }

    void load(const Take& take) {
        for (const Source& source : sources_) {
            if (source.directory) {
                loadDirectory(source, take);
            } else {
                take(readFile(source.path));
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

    // The sayings of one file; throws SayingsSourceError naming it.
    std::vector<SayingEntry> readFile(const std::filesystem::path& file) {
        const std::string name = file.string();
        try {
            const std::string bytes = readCollectionFile(file);
            joinedBytes_ += bytes.size();
            if (joinedBytes_ > kMaxJoinedCollectionBytes) {
                throw JoinedTooLarge(name);
            }
            if (isStrfileIndex(file, bytes)) {
                throw SayingsSourceError(name +
                                         " is a strfile index; give the text file beside it");
            }
            CollectionReading reading = parse(file, bytes);
            const std::size_t entries = reading.sayings.size() + reading.skipped.size();
            if (reading.sayings.empty()) {
                throw CollectionFileError(entries == 0
                                              ? "holds no sayings"
                                              : "no entry can be shown (" +
                                                    describeSkipped(reading.skipped) + ")");
            }
            if (!reading.skipped.empty()) {
                warn(name + ": " + std::to_string(reading.skipped.size()) + " of " +
                     std::to_string(entries) + " entries skipped (" +
                     describeSkipped(reading.skipped) + ")");
            }
            return std::move(reading.sayings);
        } catch (const CollectionError& error) {
            throw SayingsSourceError(name + ':' + std::to_string(error.line()) + ": " +
                                     error.what());
        } catch (const CollectionFileError& error) {
            throw SayingsSourceError(name + ": " + error.what());
        }
    }

    CollectionReading parse(const std::filesystem::path& file, std::string_view bytes) const {
        const IndexBeside beside = strfileIndexBeside(file);
        if (beside.index) {
            return parseFortune(withoutByteOrderMark(bytes),
                                {beside.index->delimiter, beside.index->rotated()});
        }
        if (beside.present) {
            warn(strfileIndexPath(file).string() + ": not a strfile index; " + file.string() +
                 " is read without it");
        }
        return parseCollection(bytes);
    }

    void loadDirectory(const Source& source, const Take& take) {
        bool served = false;
        for (const auto& file : source.found.files) {
            try {
                std::vector<SayingEntry> sayings = readFile(file);
                served = served || !sayings.empty();
                take(std::move(sayings));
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

    const CollectionOptions& options_;
    std::vector<Source> sources_;
    std::uintmax_t joinedBytes_ = 0;
};

}  // namespace

CollectionReading parseCollection(std::string_view text) {
    text = withoutByteOrderMark(text);
    switch (detectCollectionFormat(text)) {
        case CollectionFormat::Fortune:
            return parseFortune(text);
        case CollectionFormat::TabSeparated:
            break;
    }
    return {parseTabSeparated(text), {}};
}

std::vector<SayingEntry> loadCollections(std::span<const std::filesystem::path> files,
                                         const CollectionOptions& options) {
    std::vector<SayingEntry> joined;
    CollectionLoader(files, options).load([&joined](std::vector<SayingEntry> entries) {
        joined.insert(joined.end(), std::make_move_iterator(entries.begin()),
                      std::make_move_iterator(entries.end()));
    });
    return joined;
}

SayingStore loadSayingStore(std::span<const std::filesystem::path> files,
                            const CollectionOptions& options) {
    CollectionLoader loader(files, options);
    SayingStore store;
    // Room for all of it at once: the entries' text is never longer than
    // the files', and growing the buffer file by file would copy it each time.
    store.reserveText(static_cast<std::size_t>(loader.textBytes()));
    loader.load([&store](std::vector<SayingEntry> entries) {
        for (const SayingEntry& entry : entries) {
            store.add(entry);
        }
    });
    store.shrinkToFit();
    return store;
}

}  // namespace zorivel::sayings::collections

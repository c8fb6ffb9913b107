#include "server/collections/sayings_collection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Closes the descriptor however the reading ends.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The whole file, read into a buffer of its size at once.
std::string readCollectionFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        throw CollectionFileError("cannot read: " + error.message());
    }
    if (size > kMaxCollectionBytes) {
        throw CollectionFileError("larger than 16 MiB; refusing to load it");
    }
    const OpenFile in(file);
    if (in.fd() < 0) {
        throw CollectionFileError(std::string("cannot open: ") + std::strerror(errno));
    }
    // The size may change after it was looked at: room for one byte more
    // tells a file that grew, and nothing past the limit is ever read.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > kMaxCollectionBytes) {
                throw CollectionFileError("larger than 16 MiB; refusing to load it");
            }
            text.resize(std::min<std::size_t>(text.size() * 2, kMaxCollectionBytes + 1));
        }
        const ssize_t got = ::read(in.fd(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CollectionFileError("cannot read the file");
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

// What one file gives, counted for its warning, passing its sayings on.
class FileSink final : public EntrySink {
public:
    explicit FileSink(EntrySink& next) : next_(next) {}

    void take(std::string_view saying, std::string_view author) override {
        ++sayings;
        next_.take(saying, author);
    }
    void skip(SkippedEntry entry) override {
        if (named.size() < kSkippedNamed) {
            named.push_back(std::move(entry));
        }
        ++skipped;
    }

    // "line 268: control character; line 300: invalid UTF-8; …"
    std::string describeSkipped() const {
        std::string described;
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (i > 0) {
                described += "; ";
            }
            described += "line " + std::to_string(named[i].line) + ": " + named[i].problem;
        }
        if (skipped > named.size()) {
            described += "; \xE2\x80\xA6";
        }
        return described;
    }

    std::size_t sayings = 0;
    std::size_t skipped = 0;
    std::vector<SkippedEntry> named;  // the first few skipped

private:
    EntrySink& next_;
};

// Where the loader puts the sayings. A file's sayings stay only once the
// whole file has been read: a file left out leaves nothing behind.
class LoadTarget : public EntrySink {
public:
    virtual void beginFile() = 0;
    virtual void dropFile() = 0;
};

class EntriesTarget final : public LoadTarget {
public:
    void take(std::string_view saying, std::string_view author) override {
        entries.push_back({std::string(saying), std::string(author)});
    }
    void skip(SkippedEntry) override {}
    void beginFile() override { mark_ = entries.size(); }
    void dropFile() override { entries.resize(mark_); }

    std::vector<SayingEntry> entries;

private:
    std::size_t mark_ = 0;
};

class StoreTarget final : public LoadTarget {
public:
    void take(std::string_view saying, std::string_view author) override {
        store.add(saying, author);
    }
    void skip(SkippedEntry) override {}
    void beginFile() override { mark_ = store.mark(); }
    void dropFile() override { store.rollBack(mark_); }

    SayingStore store;

private:
    SayingStore::Mark mark_ = store.mark();
};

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

// Reads the files and directories given, in order, into a target.
class CollectionLoader {
public:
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

    void load(LoadTarget& target) {
        for (const Source& source : sources_) {
            if (source.directory) {
                loadDirectory(source, target);
            } else {
                readFile(source.path, target);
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

    // The sayings of one file into the target; throws SayingsSourceError
    // naming it, leaving none of its sayings in the target.
    void readFile(const std::filesystem::path& file, LoadTarget& target) {
        const std::string name = file.string();
        target.beginFile();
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
            FileSink sink(target);
            parse(file, bytes, sink);
            const std::size_t entries = sink.sayings + sink.skipped;
            if (sink.sayings == 0) {
                throw CollectionFileError(entries == 0 ? "holds no sayings"
                                                       : "no entry can be shown (" +
                                                             sink.describeSkipped() + ")");
            }
            if (sink.skipped > 0) {
                warn(name + ": " + std::to_string(sink.skipped) + " of " + std::to_string(entries) +
                     " entries skipped (" + sink.describeSkipped() + ")");
            }
        } catch (const CollectionError& error) {
            target.dropFile();
            throw SayingsSourceError(name + ':' + std::to_string(error.line()) + ": " +
                                     error.what());
        } catch (const CollectionFileError& error) {
            target.dropFile();
            throw SayingsSourceError(name + ": " + error.what());
        } catch (...) {
            target.dropFile();
            throw;
        }
    }

    void parse(const std::filesystem::path& file, std::string_view bytes, EntrySink& sink) const {
        const IndexBeside beside = strfileIndexBeside(file);
        if (beside.index) {
            readFortune(withoutByteOrderMark(bytes),
                        {beside.index->delimiter, beside.index->rotated()}, sink);
            return;
        }
        if (beside.present) {
            warn(strfileIndexPath(file).string() + ": not a strfile index; " + file.string() +
                 " is read without it");
        }
        readCollection(bytes, sink);
    }

    void loadDirectory(const Source& source, LoadTarget& target) {
        bool served = false;
        for (const auto& file : source.found.files) {
            try {
                readFile(file, target);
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

    const CollectionOptions& options_;
    std::vector<Source> sources_;
    std::uintmax_t joinedBytes_ = 0;
};

}  // namespace

void readCollection(std::string_view text, EntrySink& sink) {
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
    CollectionLoader(files, options).load(target);
    return std::move(target.entries);
}

SayingStore loadSayingStore(std::span<const std::filesystem::path> files,
                            const CollectionOptions& options) {
    CollectionLoader loader(files, options);
    StoreTarget target;
    // Room for all of it at once: the entries' text is never longer than
    // the files'. The room costs only what is written into it.
    target.store.reserveText(static_cast<std::size_t>(loader.textBytes()));
    loader.load(target);
    target.store.shrinkToFit();
    return std::move(target.store);
}

}  // namespace zorivel::sayings::collections

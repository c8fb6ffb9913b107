#include "server/collections/collection_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#include "server/collections/fortune_collection.h"
#include "server/collections/saying_text.h"
#include "server/collections/sayings_collection.h"
#include "server/collections/strfile_index.h"
#include "server/collections/text_hash.h"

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

// The whole file, read at once into text, a buffer each reader keeps from
// file to file, so that reading allocates only while files grow larger.
void readCollectionFile(const std::filesystem::path& file, MappedText& text) {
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
    text.clear();
    text.reserve(static_cast<std::size_t>(size) + 1);
    constexpr std::size_t kMostRead = kMaxCollectionBytes + 1;
    for (;;) {
        if (text.size() >= kMostRead) {
            throw CollectionFileError("larger than 16 MiB; refusing to load it");
        }
        const std::size_t room = text.capacity() - text.size();
        const std::size_t want = std::min(room > 0 ? room : text.size(), kMostRead - text.size());
        const ssize_t got = ::read(in.fd(), text.roomFor(want), want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CollectionFileError("cannot read the file");
        }
        if (got == 0) {
            break;
        }
        text.grow(static_cast<std::size_t>(got));
    }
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

// The seed of the hash that tells a file's bytes from its earlier bytes:
// drawn once a process, so that no file can be made to pass for another
// without a look at the server's memory.
std::uint64_t readSeed() {
    static const std::uint64_t seed = []() -> std::uint64_t {
        try {
            std::random_device device;
            return (std::uint64_t{device()} << 32) ^ device();
        } catch (const std::exception&) {
            // No source of randomness: the clock still differs from run to
            // run, and a reload reads no worse for it.
            return static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    return seed;
}

}  // namespace

void FileEntries::take(std::string_view saying, std::string_view author) {
    takeKnowing(saying, author,
                needsCharacterReferences(saying) || needsCharacterReferences(author));
}

void FileEntries::takeKnowing(std::string_view saying, std::string_view author, bool escape) {
    part->add(saying, author, escape);
}

void FileEntries::skip(SkippedEntry entry) {
    if (named.size() < kSkippedNamed) {
        named.push_back(std::move(entry));
    }
    ++skipped;
}

void FileEntries::giveTo(EntrySink& sink) const {
    for (std::size_t i = 0; i < part->size(); ++i) {
        const SayingPart::Entry entry = (*part)[i];
        sink.take(entry.saying, entry.author);
    }
}

std::string FileEntries::describeSkipped() const {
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

FileEntries readFileEntries(const std::filesystem::path& file, MappedText& buffer,
                            const EarlierReading& earlier) {
    if (earlier.unchanged && earlier.entries != nullptr) {
        return *earlier.entries;
    }
    FileEntries entries;
    try {
        readCollectionFile(file, buffer);
        const std::string_view bytes = buffer.view();
        entries.bytes = bytes.size();
        if (isStrfileIndex(file, bytes)) {
            throw SayingsSourceError(file.string() +
                                     " is a strfile index; give the text file beside it");
        }
        const IndexBeside beside = strfileIndexBeside(file);
        entries.source = {hashText(bytes, readSeed()),
                          bytes.size(),
                          beside.present,
                          beside.index.has_value(),
                          beside.index ? beside.index->delimiter : '\0',
                          beside.index && beside.index->rotated()};
        if (earlier.entries != nullptr && earlier.entries->error == nullptr &&
            earlier.entries->source == entries.source) {
            return *earlier.entries;
        }
        // The sayings are never longer than the file.
        entries.part->reserve(bytes.size());
        if (beside.index) {
            readFortune(withoutByteOrderMark(bytes),
                        {beside.index->delimiter, beside.index->rotated()}, entries);
        } else {
            if (beside.present) {
                entries.notes.push_back(strfileIndexPath(file).string() +
                                        ": not a strfile index; " + file.string() +
                                        " is read without it");
            }
            readCollection(bytes, entries);
        }
        entries.part->seal();
        if (earlier.entries != nullptr && earlier.entries->part->sameEntries(*entries.part)) {
            entries.part = earlier.entries->part;
        }
    } catch (...) {
        entries.error = std::current_exception();
    }
    return entries;
}

}  // namespace zorivel::sayings::collections

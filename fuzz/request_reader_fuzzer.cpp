// The server's request reader on arbitrary bytes: what it makes of a stream
// (the requests it takes, the refusal that ends it) must not depend on how
// the bytes were cut into reads, since the network cuts them anywhere. The
// first byte of the input picks the sizes of the reads.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "server/http/request_reader.h"

using zorivel::fuzz::check;
using zorivel::sayings::http::ReaderLimits;
using zorivel::sayings::http::RequestReader;

namespace {

// Feeds the reads as a connection does, keeping what the reader leaves
// unused; returns one line per request taken and one for the refusal.
std::string transcript(std::string_view bytes, unsigned seed, bool whole) {
    ReaderLimits limits;
    limits.head = 512;
    limits.body = 64;
    RequestReader reader(limits);
    std::string kept;
    std::string said;
    std::size_t at = 0;
    for (unsigned step = 0; at < bytes.size(); ++step) {
        const std::size_t length = whole ? bytes.size() : 1 + (seed * 31 + step * 17) % 23;
        kept.append(bytes.substr(at, length));
        at += length;
        for (;;) {
            const RequestReader::Step taken = reader.read(kept);
            check(taken.used <= kept.size(), "the reader used more than it was given");
            kept.erase(0, taken.used);
            if (taken.event == RequestReader::Event::Request) {
                const auto& request = reader.request();
                said += std::string(request.method) + ' ' + std::string(request.target) + '\n';
            } else if (taken.event == RequestReader::Event::Refused) {
                return said + "refused " + std::to_string(reader.refusal()) + '\n';
            } else {
                break;
            }
        }
    }
    return said;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string whole = transcript(bytes, data[0], true);
    const std::string pieces = transcript(bytes, data[0], false);
    check(whole == pieces, "what the reader took depends on how the bytes were cut");
    return 0;
}

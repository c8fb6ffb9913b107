// The server's watch over the framing of request heads, on arbitrary bytes:
// the verdict must not depend on how the bytes were cut into reads, since
// the network cuts them anywhere. The first byte of the input picks the
// sizes of the reads.

#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "server/head_framing.h"

using zorivel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    zorivel::sayings::HeadFraming whole;
    const bool wholeVerdict = whole.take(bytes);

    zorivel::sayings::HeadFraming pieces;
    bool piecesVerdict = true;
    std::size_t at = 0;
    for (unsigned step = 0; at < bytes.size(); ++step) {
        const std::size_t length = 1 + (seed * 31 + step * 17) % 23;
        piecesVerdict = pieces.take(bytes.substr(at, length)) && piecesVerdict;
        at += length;
    }
    check(wholeVerdict == piecesVerdict, "the verdict depends on how the bytes were cut");
    // A fault stays a fault.
    if (!wholeVerdict)
        check(!whole.take("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), "a faulty stream was forgiven");
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorivel::sayings {

// Follows the bytes a client sends on one connection, request after request,
// and spots the framing faults the HTTP library lets through or misreads: a
// CR not followed by LF, and a header line folded onto the next one (a line
// starting with a space or a tab, which HTTP/1.1 no longer allows and which
// the library glues onto the field's name). Both can make a proxy in front
// and this server read different requests out of the same bytes.
//
// It reads only the framing: the request line and header lines up to the
// empty line, then skips a body of Content-Length bytes. After a head with
// Transfer-Encoding it stops looking, since the rest depends on chunk sizes
// the library reads itself.
class HeadFraming {
public:
    // Takes the next bytes received; false once they hold a fault (and from
    // then on).
    bool take(std::string_view bytes);

private:
    enum class Phase : std::uint8_t { LineStart, InLine, AfterCr, Body, Off, Faulty };

    void endLine();
    void fieldLine();

    static constexpr std::size_t kKept = 48;

    Phase phase_ = Phase::LineStart;
    bool inRequestLine_ = true;
    bool lineEmpty_ = true;
    bool chunked_ = false;
    std::uint64_t contentLength_ = 0;
    std::uint64_t bodyLeft_ = 0;
    std::uint8_t kept_ = 0;
    char line_[kKept] = {};
};

}  // namespace zorivel::sayings

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "server/http/request_screen.h"

namespace zorivel::sayings::http {

struct ReaderLimits {
    // The request head, request line and fields and the empty line: a longer
    // request line is answered 414, a longer head 431.
    std::size_t head = 8 * 1024;
    // A body on GET or HEAD up to this size is read and dropped; a larger one
    // is answered 413.
    std::uint64_t body = 8 * 1024;
};

// One request the reader has taken in whole, valid until the next read or
// release.
struct Request {
    std::string_view method;
    std::string_view target;
    std::string_view version;  // "HTTP/1.1"
    bool head = false;         // HEAD: the answer goes without its body
    bool keepAlive = false;    // the connection stays open after the answer
    // The Cookie fields' values; a client sends one, a few at most.
    std::array<std::string_view, 8> cookies{};
    std::size_t cookieCount = 0;
};

// Reads the requests of one connection from the bytes it receives, with no
// I/O of its own: the head is screened byte by byte (head_scan.h), parsed by
// Boost.Beast's parser and screened again field by field (request_screen.h);
// a body is read through the same parser and dropped. The connection hands
// in what it has received and keeps what the reader leaves unused, to hand
// in again with what comes next.
class RequestReader {
public:
    explicit RequestReader(ReaderLimits limits);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    enum class Event {
        NeedMore,  // everything usable is used; hand in the rest with more bytes
        Request,   // request() holds a whole request
        Refused,   // refusal() is the status to answer before closing
    };
    struct Step {
        Event event = Event::NeedMore;
        std::size_t used = 0;  // bytes of the input taken in
    };
    Step read(std::string_view bytes);

    // The request under way or just read; an empty one once released.
    const Request& request() const;
    unsigned refusal() const { return refusal_; }
    // Whether a request is under way: part of its head or body has come.
    bool midRequest() const;
    // Frees what the last request held, the request itself included; the
    // reader starts the next from nothing, which an idle connection keeps
    // at the cost of one pointer.
    void release();

private:
    struct Parser;
    struct ParserDeleter {
        void operator()(Parser* parser) const;
    };
    Step readHead(std::string_view bytes);
    Step readBody(std::string_view bytes, std::size_t used);
    Step refuse(unsigned status, std::size_t used);
    Step finish(std::size_t used);

    const ReaderLimits limits_;
    std::unique_ptr<Parser, ParserDeleter> parser_;
    unsigned refusal_ = 0;
};

}  // namespace zorivel::sayings::http

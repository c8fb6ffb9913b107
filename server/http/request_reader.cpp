#include "server/http/request_reader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>

#include "server/http/block_pool.h"
#include "server/http/head_scan.h"

namespace zorivel::sayings::http {

namespace {

namespace beast = boost::beast;

// A body read and dropped as it comes.
struct DroppedBody {
    struct value_type {};
    struct reader {
        template <bool isRequest, class Fields>
        reader(beast::http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& error) {
            error = {};
            return boost::asio::buffer_size(buffers);
        }
        void finish(beast::error_code& error) { error = {}; }
    };
};

// A chunk line longer than this, with its extensions, is refused rather than
// waited for.
constexpr std::size_t kChunkLineLimit = 4096;
// The shortest end of a chunked body: "0\r\n\r\n".
constexpr std::size_t kChunkedTail = 5;

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

// Whether the request line ends in a well-formed version of HTTP/2 or later,
// which the parser refuses like any other: such a client is told 505.
bool laterMajorVersion(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::string_view version = line.substr(line.rfind(' ') + 1);
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '2' &&
           version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
}

}  // namespace

// The parser and its fields live in the block pool, as the connection does:
// a crowd of slow clients mid-request leaves nothing in the heap.
// The request's facts live with it, pointing into its fields, so that a
// reader between requests holds nothing but the pointer.
struct RequestReader::Parser {
    beast::http::request_parser<DroppedBody, PoolAllocator<char>> parser;
    Request request;
    bool headDone = false;
};

void RequestReader::ParserDeleter::operator()(Parser* parser) const {
    parser->~Parser();
    poolDeallocate(parser, sizeof(Parser));
}

RequestReader::RequestReader(ReaderLimits limits) : limits_(limits) {}

RequestReader::~RequestReader() = default;

void RequestReader::release() {
    parser_.reset();
}

const Request& RequestReader::request() const {
    static const Request none;
    return parser_ != nullptr ? parser_->request : none;
}

bool RequestReader::midRequest() const {
    return parser_ != nullptr && !parser_->parser.is_done();
}

RequestReader::Step RequestReader::read(std::string_view bytes) {
    if (parser_ != nullptr && parser_->parser.is_done()) {
        release();
    }
    if (parser_ != nullptr && parser_->headDone) {
        return readBody(bytes, 0);
    }
    return readHead(bytes);
}

RequestReader::Step RequestReader::refuse(unsigned status, std::size_t used) {
    refusal_ = status;
    return {Event::Refused, used};
}

RequestReader::Step RequestReader::readHead(std::string_view bytes) {
    std::size_t skipped = 0;
    if (parser_ == nullptr) {
        // Empty lines before a request line are passed over, as HTTP asks.
        while (bytes.substr(skipped, 2) == "\r\n") {
            skipped += 2;
        }
        if (skipped == bytes.size() || bytes.substr(skipped) == "\r") {
            return {Event::NeedMore, skipped};
        }
        parser_.reset(new (poolAllocate(sizeof(Parser))) Parser);
        parser_->parser.header_limit(static_cast<std::uint32_t>(limits_.head));
        // The body's cap is set once the head is screened, so that the
        // screen's answer (405 before 413) holds whatever the length says.
        parser_->parser.body_limit(boost::none);
    }
    const HeadScan scan = scanHead(bytes.substr(skipped), limits_.head);
    switch (scan.outcome) {
        case HeadScan::Outcome::Incomplete:
            return {Event::NeedMore, skipped};
        case HeadScan::Outcome::LineTooLong:
            return refuse(414, skipped);
        case HeadScan::Outcome::HeadTooLarge:
            return refuse(431, skipped);
        case HeadScan::Outcome::Malformed:
            return refuse(400, skipped);
        case HeadScan::Outcome::Complete:
            break;
    }
    auto& parser = parser_->parser;
    beast::error_code error;
    const std::size_t taken =
        parser.put(boost::asio::buffer(bytes.data() + skipped, scan.size), error);
    const std::size_t used = skipped + taken;
    if (error == beast::http::error::bad_version &&
        laterMajorVersion(bytes.substr(skipped, scan.size))) {
        return refuse(505, used);
    }
    if (error || !parser.is_header_done()) {
        return refuse(error == beast::http::error::header_limit ? 431 : 400, used);
    }
    parser_->headDone = true;

    const auto& message = parser.get();
    Request& request = parser_->request;
    RequestFacts facts;
    facts.method = view(message.method_string());
    facts.target = view(message.target());
    facts.version = message.version();
    for (const auto& field : message) {
        switch (field.name()) {
            case beast::http::field::host:
                ++facts.hostFields;
                break;
            case beast::http::field::content_length:
                ++facts.contentLengthFields;
                facts.contentLength = view(field.value());
                break;
            case beast::http::field::transfer_encoding:
                ++facts.transferEncodingFields;
                facts.transferEncoding = view(field.value());
                break;
            case beast::http::field::cookie:
                if (request.cookieCount < request.cookies.size()) {
                    request.cookies[request.cookieCount++] = view(field.value());
                }
                break;
            default:
                break;
        }
    }
    // Known from here on, for the access log, refused or not.
    request.method = facts.method;
    request.target = facts.target;
    request.version = facts.version == 11 ? "HTTP/1.1" : "HTTP/1.0";
    if (facts.contentLengthFields == 1 && scan.oddLength) {
        return refuse(400, used);
    }
    switch (screenRequest(facts, limits_.body)) {
        case Verdict::BadRequest:
            return refuse(400, used);
        case Verdict::MethodNotAllowed:
            return refuse(405, used);
        case Verdict::BodyTooLarge:
            return refuse(413, used);
        case Verdict::VersionNotSupported:
            return refuse(505, used);
        case Verdict::Accepted:
            break;
    }
    parser.body_limit(limits_.body);
    request.head = facts.method == "HEAD";
    // HTTP/1.1 keeps the connection unless told to close; 1.0 only when
    // asked with Connection: keep-alive.
    request.keepAlive = parser.keep_alive();
    if (parser.is_done()) {
        return finish(used);
    }
    return readBody(bytes.substr(used), used);
}

RequestReader::Step RequestReader::readBody(std::string_view bytes, std::size_t used) {
    auto& parser = parser_->parser;
    while (!parser.is_done()) {
        // Beast's chunk parser, given the last chunk again after asking for
        // more, counts on at least 5 bytes; no chunked body ends in fewer
        // from any point the parser stops at, so fewer are held back.
        if (parser.chunked() && bytes.size() < kChunkedTail) {
            return {Event::NeedMore, used};
        }
        beast::error_code error;
        const std::size_t taken =
            parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
        used += taken;
        bytes.remove_prefix(taken);
        if (error == beast::http::error::need_more) {
            if (bytes.size() > kChunkLineLimit) {
                return refuse(400, used);
            }
            return {Event::NeedMore, used};
        }
        if (error) {
            return refuse(error == beast::http::error::body_limit ? 413 : 400, used);
        }
        if (taken == 0 && !parser.is_done()) {
            return {Event::NeedMore, used};
        }
    }
    return finish(used);
}

RequestReader::Step RequestReader::finish(std::size_t used) {
    return {Event::Request, used};
}

}  // namespace zorivel::sayings::http

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/http/body_framing.h"
#include "retrieval/http/response_head.h"
#include "retrieval/http/work_counter.h"

namespace zorivel::http {

// Reads one answer from the bytes a connection receives; it does no I/O.
// feed() takes bytes in any split, feedEof() says the server closed. Interim
// 100 answers are read past. Only the body is work: it is counted when taken
// from the input buffer, the part already buffered when it starts as one
// report, the rest in pieces of up to Limits::recvBuffer bytes, each taken
// once complete.
//
// Errors throw HttpError and are sticky: every later call throws the same.
// An exception from a work handler also leaves the reader failed.
class ResponseReader {
public:
    explicit ResponseReader(WorkCounter* work = nullptr) : work_(work) {}
    // What is read points into the reader itself.
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    void feed(std::string_view bytes);
    void feedEof();

    // The final answer's head has been read; head() and framing() hold.
    bool headComplete() const { return headComplete_; }
    // The whole answer has been read.
    bool done() const { return state_ == State::done; }
    bool failed() const { return state_ == State::failed; }

    const ResponseHead& head() const { return head_; }
    BodyFraming framing() const { return framing_; }
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }

    // Bytes received after the end of the answer.
    std::string_view leftover() const;
    // Every Set-Cookie value of every answer read, interim ones included.
    const std::vector<std::string>& setCookies() const { return setCookies_; }
    bool peerClosed() const { return peerClosed_; }
    // Whether the connection may carry the next request: the server has not
    // closed it and no Connection or Proxy-Connection field says "close".
    bool keepAlive() const;

    // Ends work that an interrupted body left open, ignoring handler errors.
    void abandonWork() noexcept;

private:
    enum class State {
        statusLine,
        headerLines,
        body,
        chunkSize,
        chunkData,
        chunkDataEnd,
        trailer,
        done,
        failed
    };

    void keepUnread(bool borrowed);
    void advance();
    void finishHead();
    std::optional<std::string_view> takeLine();
    void checkHeadLine(std::string_view line);
    void countHeadBytes(std::size_t n);
    void reserveForGrowth(std::size_t n);
    void beginSpan(std::int64_t expected, std::int64_t length);
    bool takeSpan();
    void endSpan();
    void take(std::size_t n, bool report);
    [[noreturn]] void fail(std::string message);

    std::size_t available() const { return input_.size() - pos_; }

    WorkCounter* work_;
    State state_ = State::statusLine;
    std::string error_;

    std::string in_;          // bytes held back between feeds
    std::string_view input_;  // what is read: in_, or during feed() the bytes fed
    std::size_t pos_ = 0;     // first byte not yet consumed
    std::size_t scan_ = 0;    // bytes after pos_ already searched for a line end

    ResponseHead head_;
    bool headComplete_ = false;
    bool anyHeaderLine_ = false;
    std::size_t headBytes_ = 0;
    BodyFraming framing_;
    std::vector<std::string> setCookies_;
    bool peerClosed_ = false;

    std::string body_;
    bool spanUnbounded_ = false;
    bool spanFirstTake_ = false;
    bool workOpen_ = false;
    std::int64_t spanRemaining_ = 0;
};

}  // namespace zorivel::http

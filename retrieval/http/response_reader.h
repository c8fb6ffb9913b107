#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/http/body_framing.h"
#include "retrieval/http/response_head.h"

namespace zorivel::http {

// Something reading came upon, in the order it came.
struct ReadEvent {
    enum class Kind {
        headComplete,  // the final answer's head: head() holds it
        workBegin,     // a run of body bytes begins; value: its expected size, 0 if unknown
        workProgress,  // value: the bytes of the run taken so far
        workEnd,       // the run has been taken whole
        bodyComplete,  // the whole answer has been read
    };
    Kind kind;
    std::int64_t value = 0;

    friend bool operator==(const ReadEvent&, const ReadEvent&) = default;
};
using ReadEvents = std::vector<ReadEvent>;

// Reads one answer from the bytes a connection receives; it does no I/O and
// calls nothing of its caller's. feed() takes bytes in any split, feedEof()
// says the server closed; each appends what it came upon to the caller's
// list, which the caller acts on once the call has returned.
//
// Interim answers (1xx but 101) are read past. Only the body is work, in runs:
// the whole body, or one chunk's data. It is counted when taken from the
// input buffer, the part already buffered when a run starts as one report,
// the rest in pieces of up to Limits::recvBuffer bytes, each taken once
// complete.
//
// Errors throw HttpError and are sticky: every later call throws the same.
// What a failing call came upon before its error stays in the list.
class ResponseReader {
public:
    ResponseReader() = default;
    // What is read points into the reader itself.
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    void feed(std::string_view bytes, ReadEvents& found);
    void feedEof(ReadEvents& found);
    // For a caller with no use for the events.
    void feed(std::string_view bytes) {
        ReadEvents ignored;
        feed(bytes, ignored);
    }
    void feedEof() {
        ReadEvents ignored;
        feedEof(ignored);
    }

    // The final answer's head has been read; head() holds it.
    bool headComplete() const { return headComplete_; }
    // The whole answer has been read.
    bool done() const { return state_ == State::done; }
    bool failed() const { return state_ == State::failed; }

    const ResponseHead& head() const { return head_; }
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }

    // Bytes received after the end of the answer.
    std::string_view leftover() const;
    // Every Set-Cookie value of every answer read, interim ones included.
    const std::vector<std::string>& setCookies() const { return setCookies_; }
    // Whether the connection may carry the next request: the server has not
    // closed it or switched its protocol, and no Connection or
    // Proxy-Connection field says "close".
    bool keepAlive() const;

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

    template <typename Step>
    void readInto(ReadEvents& found, Step step);
    void readClose();
    void keepUnread(bool borrowed);
    void advance();
    void finishHead();
    void report(ReadEvent::Kind kind, std::int64_t value = 0);
    std::optional<std::string_view> takeLine();
    void checkHeadLine(std::string_view line);
    void countHeadBytes(std::size_t n);
    void reserveForGrowth(std::size_t n);
    void beginSpan(std::int64_t expected, std::int64_t length);
    bool takeSpan();
    void endSpan();
    void take(std::size_t n, bool reported);
    void finishBody();
    [[noreturn]] void fail(std::string message);

    std::size_t available() const { return input_.size() - pos_; }

    ReadEvents* found_ = nullptr;  // the caller's list, during feed() and feedEof()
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
    std::int64_t spanRemaining_ = 0;
    std::int64_t spanTaken_ = 0;
};

}  // namespace zorivel::http

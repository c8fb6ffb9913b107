#include "retrieval/http/response_reader.h"

#include <algorithm>

#include "retrieval/http/ascii.h"
#include "retrieval/http/client_options.h"
#include "retrieval/http/http_error.h"
#include "retrieval/http/numbers.h"

namespace zorivel::http {

namespace {

std::string kib(std::size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

// Runs one step of reading with the caller's list at hand. Whatever it
// throws leaves the reader failed with that message, and is passed on.
template <typename Step>
void ResponseReader::readInto(ReadEvents& found, Step step) {
    found_ = &found;
    try {
        step();
    } catch (const std::exception& e) {
        found_ = nullptr;
        if (state_ != State::failed) {
            state_ = State::failed;
            error_ = e.what();
        }
        throw;
    }
    found_ = nullptr;
}

void ResponseReader::feed(std::string_view bytes, ReadEvents& found) {
    if (state_ == State::failed)
        throw HttpError(error_);
    // Drop what has been consumed once it is most of the buffer, so a long
    // body does not move its bytes again for every piece.
    if (pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    } else if (pos_ >= 4096 && pos_ * 2 >= in_.size()) {
        in_.erase(0, pos_);
        pos_ = 0;
    }
    if (state_ == State::done) {
        in_.append(bytes);
        input_ = in_;
        return;
    }
    // With nothing held back the bytes are read where they lie, and only
    // what is left of them is kept: a whole answer that comes in one receive
    // is never copied into the buffer.
    const bool borrowed = in_.empty();
    if (borrowed) {
        input_ = bytes;
    } else {
        in_.append(bytes);
        input_ = in_;
    }
    try {
        readInto(found, [this] { advance(); });
    } catch (...) {
        keepUnread(borrowed);
        throw;
    }
    keepUnread(borrowed);
}

// After a feed read the caller's bytes in place, what is left of them is
// all the buffer needs to hold.
void ResponseReader::keepUnread(bool borrowed) {
    if (borrowed) {
        in_.assign(input_.substr(pos_));
        pos_ = 0;
    }
    input_ = in_;
}

void ResponseReader::feedEof(ReadEvents& found) {
    if (state_ == State::failed)
        throw HttpError(error_);
    peerClosed_ = true;
    readInto(found, [this] { readClose(); });
}

void ResponseReader::readClose() {
    switch (state_) {
        case State::done:
            return;
        case State::statusLine:
            fail("connection closed before the status line");
        case State::headerLines:
            fail(anyHeaderLine_ ? "connection closed before the end of the header section"
                                : "connection closed before the first header line");
        case State::body:
            if (!spanUnbounded_) {
                const std::int64_t got = static_cast<std::int64_t>(body_.size() + available());
                fail("connection closed after " + std::to_string(got) + " of " +
                     std::to_string(framing_.length) + " body bytes");
            }
            // The tail after the last complete piece is kept, not reported.
            take(available(), false);
            endSpan();
            finishBody();
            return;
        default:
            fail("connection closed inside the chunked body");
    }
}

std::string_view ResponseReader::leftover() const {
    return state_ == State::done ? input_.substr(pos_) : std::string_view{};
}

bool ResponseReader::keepAlive() const {
    if (peerClosed_ || head_.status == 101)
        return false;
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        if (const std::string* v = head_.find(name); v && equalsIgnoreCase(trim(*v), "close"))
            return false;
    }
    return true;
}

void ResponseReader::report(ReadEvent::Kind kind, std::int64_t value) {
    found_->push_back({kind, value});
}

void ResponseReader::finishBody() {
    state_ = State::done;
    report(ReadEvent::Kind::bodyComplete);
}

void ResponseReader::fail(std::string message) {
    state_ = State::failed;
    error_ = std::move(message);
    throw HttpError(error_);
}

std::optional<std::string_view> ResponseReader::takeLine() {
    const std::string_view rest = input_.substr(pos_);
    const std::size_t lf = rest.find('\n', scan_);
    if (lf == std::string_view::npos) {
        scan_ = rest.size();
        // The line fails as soon as it has passed the limit, without waiting
        // for an LF that may never come. Only a CR right after the limit may
        // still end a full line.
        if (rest.size() > Limits::maxLine + 1 ||
            (rest.size() == Limits::maxLine + 1 && rest.back() != '\r'))
            fail("line longer than " + std::to_string(Limits::maxLine) + " bytes");
        return std::nullopt;
    }
    std::string_view line = rest.substr(0, lf);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.size() > Limits::maxLine)
        fail("line longer than " + std::to_string(Limits::maxLine) + " bytes");
    pos_ += lf + 1;
    scan_ = 0;
    return line;
}

void ResponseReader::countHeadBytes(std::size_t n) {
    headBytes_ += n;
    if (headBytes_ > Limits::maxHeaderSection)
        fail("header section longer than " + kib(Limits::maxHeaderSection));
}

void ResponseReader::checkHeadLine(std::string_view line) {
    // RFC 9112 §2.2: a bare CR or a NUL has no place in the head; reading past
    // them would let two parsers see two different answers.
    if (line.find('\0') != std::string_view::npos)
        fail("NUL byte in the header section");
    if (line.find('\r') != std::string_view::npos)
        fail("bare CR in the header section");
}

void ResponseReader::advance() {
    for (;;) {
        switch (state_) {
            case State::statusLine: {
                const std::size_t before = pos_;
                const auto line = takeLine();
                if (!line)
                    return;
                countHeadBytes(pos_ - before);
                checkHeadLine(*line);
                head_ = ResponseHead{};
                head_.statusLine = *line;
                head_.status = parseStatusCode(*line);
                anyHeaderLine_ = false;
                state_ = State::headerLines;
                break;
            }
            case State::headerLines: {
                const std::size_t before = pos_;
                const auto line = takeLine();
                if (!line)
                    return;
                countHeadBytes(pos_ - before);
                checkHeadLine(*line);
                if (line->empty()) {
                    finishHead();
                    break;
                }
                anyHeaderLine_ = true;
                if (isBlank(line->front())) {
                    // An obsolete folded line continues the field before it.
                    if (!head_.headers.empty()) {
                        std::string& value = head_.headers.back().value;
                        value += ' ';
                        value += trim(*line);
                    }
                    break;
                }
                const std::size_t colon = line->find(':');
                if (colon == std::string_view::npos)
                    break;  // not a field; nothing to take from it
                Header h{std::string(trim(line->substr(0, colon))),
                         std::string(trim(line->substr(colon + 1)))};
                if (equalsIgnoreCase(h.name, "Set-Cookie"))
                    setCookies_.push_back(h.value);
                head_.headers.push_back(std::move(h));
                break;
            }
            case State::body:
                if (!takeSpan())
                    return;
                endSpan();
                finishBody();
                return;
            case State::chunkSize: {
                const auto line = takeLine();
                if (!line)
                    return;
                const ChunkSize size = parseChunkSize(*line);
                if (size.error == ChunkSizeError::tooManyDigits)
                    fail("chunk size with more than " + std::to_string(Limits::maxChunkSizeDigits) +
                         " hex digits");
                if (size.error == ChunkSizeError::unreadable)
                    fail("unreadable chunk size line");
                if (size.value == 0) {
                    state_ = State::trailer;
                    break;
                }
                if (size.value > Limits::maxBody - body_.size())
                    fail("chunked body over the limit of " + std::to_string(Limits::maxBody) +
                         " bytes");
                const auto length = static_cast<std::int64_t>(size.value);
                beginSpan(length, length);
                state_ = State::chunkData;
                break;
            }
            case State::chunkData:
                if (!takeSpan())
                    return;
                endSpan();
                state_ = State::chunkDataEnd;
                break;
            case State::chunkDataEnd: {
                const auto line = takeLine();
                if (!line)
                    return;
                // Anything but the line end means the size did not fit the data.
                if (!line->empty())
                    fail("chunk data not followed by a line end");
                state_ = State::chunkSize;
                break;
            }
            case State::trailer: {
                const std::size_t before = pos_;
                const auto line = takeLine();
                if (!line)
                    return;
                countHeadBytes(pos_ - before);
                if (line->empty()) {
                    finishBody();
                    return;
                }
                break;  // trailer fields are read past
            }
            case State::done:
            case State::failed:
                return;
        }
    }
}

void ResponseReader::finishHead() {
    // An interim answer (RFC 9110 §15.2) is followed by the real one. A 101
    // is not read past: the client never asks to switch protocols, so it
    // ends the request as the final answer, and its connection with it.
    if (head_.status >= 100 && head_.status < 200 && head_.status != 101) {
        state_ = State::statusLine;
        return;
    }
    headComplete_ = true;
    report(ReadEvent::Kind::headComplete);
    framing_ = decideFraming(head_);
    switch (framing_.kind) {
        case BodyKind::empty:
            finishBody();
            return;
        case BodyKind::contentLength:
            body_.reserve(static_cast<std::size_t>(framing_.length));
            beginSpan(framing_.length, framing_.length);
            break;
        case BodyKind::untilClose:
            beginSpan(0, -1);
            break;
        case BodyKind::chunked:
            state_ = State::chunkSize;
            return;
    }
    state_ = State::body;
}

// A body of unknown length that outgrows an ordinary page gets the address
// space of the largest body at once. Only the pages it writes become memory,
// and it never moves again: growing by doubling would copy it, and for a
// moment hold it twice over. Small bodies grow as strings do, so the usual
// page reserves nothing it does not use.
void ResponseReader::reserveForGrowth(std::size_t n) {
    constexpr std::size_t kLargeBody = 1024 * 1024;
    const std::size_t needed = body_.size() + n;
    if (framing_.kind != BodyKind::contentLength && needed > body_.capacity() &&
        needed > kLargeBody)
        body_.reserve(Limits::maxBody);
}

// A run of body bytes counted as one piece of work: the whole body, or one
// chunk's data. A negative length runs until the server closes.
void ResponseReader::beginSpan(std::int64_t expected, std::int64_t length) {
    spanUnbounded_ = length < 0;
    spanRemaining_ = length;
    spanFirstTake_ = true;
    spanTaken_ = 0;
    report(ReadEvent::Kind::workBegin, expected);
}

void ResponseReader::endSpan() {
    report(ReadEvent::Kind::workEnd);
}

bool ResponseReader::takeSpan() {
    if (spanFirstTake_) {
        spanFirstTake_ = false;
        const std::size_t n = spanUnbounded_
                                  ? available()
                                  : std::min(available(), static_cast<std::size_t>(spanRemaining_));
        if (n > 0)
            take(n, true);
    }
    for (;;) {
        const std::size_t piece =
            spanUnbounded_ ? Limits::recvBuffer
                           : std::min(Limits::recvBuffer, static_cast<std::size_t>(spanRemaining_));
        if (piece == 0)
            return true;
        if (available() < piece)
            return false;
        take(piece, true);
    }
}

void ResponseReader::take(std::size_t n, bool reported) {
    if (n > Limits::maxBody - body_.size())
        fail("body over the limit of " + std::to_string(Limits::maxBody) + " bytes");
    reserveForGrowth(n);
    body_.append(input_.substr(pos_, n));
    pos_ += n;
    if (!spanUnbounded_)
        spanRemaining_ -= static_cast<std::int64_t>(n);
    spanTaken_ += static_cast<std::int64_t>(n);
    if (reported)
        report(ReadEvent::Kind::workProgress, spanTaken_);
}

}  // namespace zorivel::http

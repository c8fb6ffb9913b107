/*
 * Runs a state machine over received bytes, keeping its place between calls so that a line, a CR
 * LF pair or a body may be split anywhere. take moves through the phases, endLine decides what
 * follows a finished line, and fieldLine notes the headers that set how the body is framed. Off
 * and Faulty are final: no later bytes leave them.
 */
#include "server/head_framing.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

namespace zorivel::sayings {

namespace {

// The length is compared first because the view has no terminating zero to stop strncasecmp at its
// end.
bool startsWithName(std::string_view line, std::string_view name) {
    return line.size() >= name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0;
}

}  // namespace

bool HeadFraming::take(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        switch (phase_) {
            case Phase::Faulty:
                return false;
            case Phase::Off:
                return true;
            case Phase::Body: {
                // With 10 body bytes left and 4 at hand, this skips 4 and leaves 6 for the next
                // call.
                const auto skipped = std::min<std::uint64_t>(bodyLeft_, bytes.size() - at);
                at += static_cast<std::size_t>(skipped);
                bodyLeft_ -= skipped;
                if (bodyLeft_ == 0) {
                    phase_ = Phase::LineStart;
                }
                break;
            }
            // A phase of its own, since the CR may be the last byte of one call and its LF the
            // first of the next.
            case Phase::AfterCr:
                if (bytes[at] != '\n') {
                    phase_ = Phase::Faulty;
                    return false;
                }
                ++at;
                endLine();
                break;
            case Phase::LineStart:
            case Phase::InLine: {
                const char c = bytes[at++];
                if (phase_ == Phase::LineStart) {
                    // The request line is exempt, as it has no header line before it to continue.
                    if ((c == ' ' || c == '\t') && !inRequestLine_) {
                        phase_ = Phase::Faulty;
                        return false;
                    }
                    lineEmpty_ = true;
                    kept_ = 0;
                    phase_ = Phase::InLine;
                }
                if (c == '\r') {
                    phase_ = Phase::AfterCr;
                } else if (c == '\n') {
                    endLine();
                } else {
                    lineEmpty_ = false;
                    // Bytes past kKept are dropped but still scanned for the line's end, so a long
                    // line needs no more memory.
                    if (kept_ < kKept) {
                        line_[kept_++] = c;
                    }
                }
                break;
            }
        }
    }
    // Matters for an empty piece after a fault, when the loop does not run.
    return phase_ != Phase::Faulty;
}

void HeadFraming::endLine() {
    // The default for whatever follows; only the end of a head replaces it, with Off or Body.
    phase_ = Phase::LineStart;
    if (inRequestLine_) {
        // Empty lines before a request line are allowed and skipped.
        if (!lineEmpty_) {
            // The framing fields are cleared for each request, so a length from the previous one
            // does not carry over.
            inRequestLine_ = false;
            chunked_ = false;
            contentLength_ = 0;
        }
        return;
    }
    if (!lineEmpty_) {
        fieldLine();
        return;
    }
    // The end of the head.
    inRequestLine_ = true;
    // Transfer-Encoding is tested first, so it wins when a head has both fields.
    if (chunked_) {
        phase_ = Phase::Off;
    } else if (contentLength_ != 0) {
        bodyLeft_ = contentLength_;
        phase_ = Phase::Body;
    }
}

void HeadFraming::fieldLine() {
    const std::string_view line(line_, kept_);
    if (startsWithName(line, "Transfer-Encoding:")) {
        chunked_ = true;
    } else if (startsWithName(line, "Content-Length:")) {
        std::string_view value = line.substr(15);
        // For a blank value the search returns npos, and the min turns that into removing the
        // whole value.
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        std::uint64_t length = 0;
        std::from_chars(value.data(), value.data() + value.size(), length);
        // A malformed or repeated length is refused by the request's checks
        // and the connection closed, so any reading of it will do here.
        contentLength_ = length;
    }
}

}  // namespace zorivel::sayings

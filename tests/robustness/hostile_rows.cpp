#include "tests/robustness/hostile_rows.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "retrieval/http/client_options.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {

using namespace std::chrono_literals;
using http::Limits;
using Peer = HostileServer::Peer;

namespace {

// AddressSanitizer keeps freed blocks resident in its quarantine (256 MiB
// by default), so a body grown to the limit weighs more there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kAllocatorSlack = 256 * kMiB;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kAllocatorSlack = 256 * kMiB;
#else
constexpr std::size_t kAllocatorSlack = 0;
#endif
#else
constexpr std::size_t kAllocatorSlack = 0;
#endif

// A body held to the limit, with the copy its last growth makes, and room.
constexpr std::size_t kFullBodyGrowth = 3 * Limits::maxBody + kAllocatorSlack;
// A body of the limit read whole and nothing made of it but two short lines.
constexpr std::size_t kOneBodyGrowth = Limits::maxBody + 32 * kMiB + kAllocatorSlack;

const std::string kPage = sayingPage(kFirstSaying, kFirstAuthor);
const std::string kWrongPage = sayingPage("Чужой ответ", "никто");
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

constexpr const char* kTakesTheDefaultReadTimeOut = "the program's read time-out is 30 s";
constexpr const char* kTakesTheDefaultRequestTimeOut = "the program's request time-out is 120 s";
constexpr const char* kNeedsAGap =
    "its presses follow each other at once, so the stray bytes would come after the next "
    "request had gone out, indistinguishable from its answer";

}  // namespace

http::ClientOptions shortLimits() {
    http::ClientOptions o;
    o.connectTimeout = 2s;
    o.readTimeout = 500ms;
    o.errorBodyTimeout = 500ms;
    o.requestTimeout = 5s;
    return o;
}

namespace {

http::ClientOptions trickleLimits() {
    http::ClientOptions o = shortLimits();
    o.readTimeout = 1500ms;  // each byte comes in time; the whole answer does not
    o.requestTimeout = 2500ms;
    return o;
}

// A sound answer that takes long to read: only its size is unusual. The
// program's own request limit, since under AddressSanitizer on a loaded
// machine the window's press of two million chunks took 59-62 s.
http::ClientOptions slowSoundLimits() {
    http::ClientOptions o = shortLimits();
    o.requestTimeout = http::ClientOptions{}.requestTimeout;
    return o;
}

HostileServer::Behaviour answerWith(std::string bytes) {
    return [bytes](Peer& peer) {
        if (peer.awaitRequest() && peer.send(bytes))
            peer.holdOpen();
    };
}

HostileServer::Behaviour headThenForever(std::string head, std::string pattern) {
    return [head, pattern](Peer& peer) {
        if (peer.awaitRequest() && peer.send(head))
            peer.sendForever(pattern);
    };
}

// A sound answer, after which the same connection answers the next press.
HostileServer::Behaviour soundThenSecondSaying(std::string bytes) {
    return [bytes](Peer& peer) {
        if (peer.awaitRequest() && peer.send(bytes))
            answerWithSecondSaying(peer);
    };
}

// The page as one chunk, after a head that ends with its Transfer-Encoding lines.
std::string chunkedPage(const std::string& codingLines) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", kPage.size());
    return "HTTP/1.1 200 OK\r\n" + codingLines + "\r\n" + size + kPage + "\r\n0\r\n\r\n";
}

// The page and a long tail, each byte a chunk of its own.
void oneByteChunks(Peer& peer) {
    if (!peer.awaitRequest() || !peer.send(kChunkedHead))
        return;
    const std::string body = kPage + std::string(2'000'000, ' ');
    std::string block;
    for (char c : body) {
        block += "1\r\n";
        block += c;
        block += "\r\n";
        if (block.size() >= 64 * 1024) {
            if (!peer.send(block))
                return;
            block.clear();
        }
    }
    // A sound answer keeps the connection for the next press.
    if (peer.send(block + "0\r\n\r\n") && peer.awaitRequest())
        peer.send(okResponse(sayingPage(kSecondSaying, kSecondAuthor)));
}

// A sound page of exactly the body limit, nearly all of it one saying, sent
// in pieces so the server never holds it whole. The connection is kept.
void sayingAsLongAsTheBodyAllows(Peer& peer) {
    const std::string frame = sayingPage("", kFirstAuthor);
    const std::size_t sayingAt = frame.find(kTextMarker) + kTextMarker.size();
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Limits::maxBody) + "\r\n\r\n";
    if (!peer.awaitRequest() || !peer.send(head) ||
        !peer.send(std::string_view(frame).substr(0, sayingAt)))
        return;
    const std::string block(kMiB, 'x');
    for (std::size_t left = Limits::maxBody - frame.size(); left > 0;) {
        const std::size_t piece = std::min(left, block.size());
        if (!peer.send(std::string_view(block).substr(0, piece)))
            return;
        left -= piece;
    }
    if (peer.send(std::string_view(frame).substr(sayingAt)) && peer.awaitRequest())
        peer.send(okResponse(sayingPage(kSecondSaying, kSecondAuthor)));
}

}  // namespace

std::vector<Hostile> hostileRows() {
    const std::string page = okResponse(kPage);
    return {
        Hostile{"AcceptsAndNeverAnswers", [](Peer& peer) { peer.holdOpen(); }, "read time-out"}
            .notInTheTerminalMode(kTakesTheDefaultReadTimeOut),
        Hostile{"TricklesOneBytePerSecond",
                [page](Peer& peer) {
                    if (peer.awaitRequest())
                        peer.trickle(page, 1s);
                },
                "took too long"}
            .withLimits(trickleLimits())
            .notInTheTerminalMode(kTakesTheDefaultRequestTimeOut),
        Hostile{"EndlessBody",
                headThenForever("HTTP/1.1 200 OK\r\n\r\n", std::string(Limits::recvBuffer, 'x')),
                "body over the limit"}
            .growingBy(kFullBodyGrowth),
        Hostile{"EndlessChunkedBody",
                headThenForever(kChunkedHead, "8000\r\n" + std::string(0x8000, 'x') + "\r\n"),
                "over the limit"}
            .growingBy(kFullBodyGrowth),
        {"EndlessHeaders",
         headThenForever("HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(100, 'x') + "\r\n"),
         "header section longer than"},
        {"HeaderLineThatNeverEnds",
         headThenForever("HTTP/1.1 200 OK\r\nX-Endless: ", std::string(4096, 'a')),
         "line longer than 16384 bytes"},
        {"StatusLineThatNeverEnds", headThenForever("HTTP/1.1 200 ", std::string(4096, 'O')),
         "line longer than 16384 bytes"},
        // Two million work events pass through; under AddressSanitizer their
        // freed blocks stay resident in its quarantine, with the quarantine's
        // own bookkeeping on top (312 MiB seen, against under 32 natively).
        Hostile{"MillionsOfOneByteChunks", oneByteChunks, ""}
            .withLimits(slowSoundLimits())
            .growingBy(32 * kMiB + 2 * kAllocatorSlack)
            .keepingTheConnection(),
        {"ChunkDataNotFollowedByLineEnd", answerWith(kChunkedHead + "5\r\nhelloXX\r\n0\r\n\r\n"),
         "chunk data not followed by a line end"},
        {"ChunkSizeOf17HexDigits", answerWith(kChunkedHead + "fffffffffffffffff\r\nx\r\n0\r\n\r\n"),
         "more than 16 hex digits"},
        {"NulByteInHeader",
         answerWith(std::string("HTTP/1.1 200 OK\r\nX-Bad: a\0b\r\n", 29) +
                    "Content-Length: " + std::to_string(kPage.size()) + "\r\n\r\n" + kPage),
         "NUL byte in the header section"},
        {"BareCrInHeader",
         answerWith("HTTP/1.1 200 OK\r\nX-Bad: a\rb\r\nContent-Length: " +
                    std::to_string(kPage.size()) + "\r\n\r\n" + kPage),
         "bare CR in the header section"},
        // Interim answers are read past, however many fit the header section.
        Hostile{"InterimAnswersBeforeThePage",
                soundThenSecondSaying("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n"
                                      "\r\nHTTP/1.1 102 Processing\r\n\r\n" +
                                      page),
                ""}
            .keepingTheConnection(),
        {"EndlessInterimAnswers",
         headThenForever("", "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"),
         "header section longer than"},
        {"SwitchingProtocolsUnasked",
         answerWith("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\n\r\n" +
                    page),
         "answered \"HTTP/1.1 101 Switching Protocols\""},
        // Read by their first line only, these showed chunk framing or
        // compressed bytes as the saying.
        {"GzipAndChunkedOnTwoLines",
         answerWith(chunkedPage("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n")),
         "transfer coding \"gzip\" is not supported"},
        {"GzipThenChunked", answerWith(chunkedPage("Transfer-Encoding: gzip, chunked\r\n")),
         "transfer coding \"gzip\" is not supported"},
        Hostile{"ChunkedOnTwoLines",
                soundThenSecondSaying(
                    chunkedPage("Transfer-Encoding: chunked\r\nTransfer-Encoding: CHUNKED\r\n")),
                ""}
            .keepingTheConnection(),
        {"ContentLengthsThatDisagree",
         answerWith("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: " +
                    std::to_string(kPage.size()) + "\r\n\r\n" + kPage),
         "Content-Length values \"10\" and"},
        Hostile{"ContentLengthRepeated",
                soundThenSecondSaying(
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) +
                    "\r\nContent-Length: " + std::to_string(kPage.size()) + ", " +
                    std::to_string(kPage.size()) + "\r\n\r\n" + kPage),
                ""}
            .keepingTheConnection(),
        // The stray answer would show the wrong saying if it were read as the next one.
        {"BytesAfterCompleteAnswer", answerWith(page + okResponse(kWrongPage)), ""},
        // Within every limit of the client, but more than the box can show:
        // the press fails at once, and the window's thread is never held up.
        Hostile{"SayingAsLongAsTheBodyAllows", sayingAsLongAsTheBodyAllows,
                "characters is longer than the program shows"}
            .withLimits(slowSoundLimits())
            .growingBy(kOneBodyGrowth)
            .keepingTheConnection()
            .failingAfterASoundAnswer(),
        Hostile{"BytesWhileIdleBetweenPresses",
                [page](Peer& peer) {
                    if (!peer.awaitRequest() || !peer.send(page) || !peer.pause(100ms) ||
                        !peer.send(okResponse(kWrongPage)))
                        return;
                    peer.mark("stray answer sent");
                    peer.holdOpen();
                },
                ""}
            .waitingFor("stray answer sent")
            .notInTheTerminalMode(kNeedsAGap),
    };
}

std::size_t peakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

void answerWithSecondSaying(Peer& peer) {
    if (peer.awaitRequest())
        peer.send(okResponse(sayingPage(kSecondSaying, kSecondAuthor)));
}

}  // namespace zorivel::testing

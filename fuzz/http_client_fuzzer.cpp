// The whole client against scripted answers over real loopback connections:
// up to three connections, each with up to three answers (every answer after
// a request, sent at once or in small pieces), then a close or a stall. One
// request more than there are answers is made, so kept connections carry
// several requests and every press after a failure is tried.
//
// Each answer's outcome is predicted by reading its bytes with a response
// reader of its own; the client must match it: the same page, the same
// status failure, or a failure, and it must reuse a connection exactly when
// the answer allowed it (the server's connection count shows it).

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/http/http_client.h"
#include "retrieval/http/response_reader.h"
#include "retrieval/http/status_check.h"
#include "tests/robustness/hostile_server.h"

namespace {

using namespace std::chrono_literals;
namespace http = zorivel::http;
using zorivel::testing::HostileServer;

struct Answer {
    std::string bytes;
    std::size_t piece = 0;
    // Where the last piece starts. Bytes after the end of the answer go out
    // with its last bytes: were they sent later, the client could not tell
    // them from an answer to its next request, and no client can.
    std::size_t lastPiece = 0;
};

std::size_t lastPieceStart(const Answer& answer) {
    http::ResponseReader reader;
    try {
        reader.feed(answer.bytes);
    } catch (const http::HttpError&) {
    }
    const std::size_t end = answer.bytes.size() - reader.leftover().size();
    if (answer.piece == 0 || end == 0)
        return 0;
    return (end - 1) / answer.piece * answer.piece;
}

struct Plan {
    std::vector<Answer> answers;
    bool stallAtEnd = false;
};

struct Outcome {
    enum class Kind { page, statusFailure, failure } kind = Kind::failure;
    std::string body;
    bool keep = false;  // the connection may carry the next request
    // The client's message; predicted: the end of its status failure's message.
    std::string error;
};

const char* name(Outcome::Kind k) {
    return k == Outcome::Kind::page            ? "page"
           : k == Outcome::Kind::statusFailure ? "status"
                                               : "failure";
}

// What the client should make of one answer; closed: the server closes
// right after it.
Outcome predict(const Answer& answer, bool closed) {
    http::ResponseReader reader;
    try {
        reader.feed(answer.bytes);
        if (!reader.done() && closed)
            reader.feedEof();
    } catch (const http::HttpError&) {
        return {};
    }
    if (!reader.done())
        return {};  // the client waits out its time-out
    const bool keep = reader.keepAlive() && reader.leftover().empty();
    try {
        http::checkStatus(reader.head(), "");
    } catch (const http::HttpStatusError& e) {
        return {Outcome::Kind::statusFailure, "", keep, e.what()};
    }
    return {Outcome::Kind::page, reader.takeBody(), keep, ""};
}

Outcome run(http::HttpClient& client, const std::string& url) {
    try {
        return {Outcome::Kind::page, client.get(url), false, ""};
    } catch (const http::HttpStatusError& e) {
        return {Outcome::Kind::statusFailure, "", false, e.what()};
    } catch (const http::HttpError& e) {
        return {Outcome::Kind::failure, "", false, e.what()};
    }
}

std::vector<Plan> gPlans;  // for the report of a finding

void printPlans() {
    for (std::size_t p = 0; p < gPlans.size(); ++p) {
        std::fprintf(stderr, "connection %zu%s:\n", p,
                     gPlans[p].stallAtEnd ? " (stalls at the end)" : "");
        for (const Answer& a : gPlans[p].answers) {
            std::string shown;
            for (const char ch : a.bytes) {
                const auto c = static_cast<unsigned char>(ch);
                char hex[8];
                std::snprintf(hex, sizeof hex,
                              c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\x%02x", c);
                shown += hex;
            }
            std::fprintf(stderr, "  answer in pieces of %zu: \"%s\"\n", a.piece, shown.c_str());
        }
    }
}

[[noreturn]] void fail(const char* what, int request, const Outcome& expected, const Outcome& got) {
    printPlans();
    std::fprintf(stderr,
                 "request %d: %s\n  expected %s body=%zu bytes: %s\n"
                 "  got      %s body=%zu bytes: %s\n",
                 request, what, name(expected.kind), expected.body.size(), expected.error.c_str(),
                 name(got.kind), got.body.size(), got.error.c_str());
    std::abort();
}

http::ClientOptions shortLimits() {
    http::ClientOptions o;
    o.connectTimeout = 1s;
    o.readTimeout = 40ms;
    o.errorBodyTimeout = 40ms;
    o.requestTimeout = 5s;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<Plan> plans(input.ConsumeIntegralInRange<std::size_t>(1, 3));
    int requests = 1;
    for (Plan& plan : plans) {
        plan.answers.resize(input.ConsumeIntegralInRange<std::size_t>(1, 3));
        plan.stallAtEnd = input.ConsumeBool();
        for (Answer& answer : plan.answers) {
            answer.piece = input.ConsumeIntegralInRange<std::size_t>(0, 64);
            answer.bytes = input.ConsumeRandomLengthString(2048);
            answer.lastPiece = lastPieceStart(answer);
            ++requests;
        }
    }
    std::vector<HostileServer::Behaviour> behaviours;
    for (const Plan& plan : plans) {
        behaviours.push_back([&plan](HostileServer::Peer& peer) {
            for (const Answer& answer : plan.answers) {
                const std::string_view bytes = answer.bytes;
                if (!peer.awaitRequest() ||
                    !peer.send(bytes.substr(0, answer.lastPiece), answer.piece) ||
                    !peer.send(bytes.substr(answer.lastPiece)))
                    return;
            }
            if (plan.stallAtEnd)
                peer.holdOpen();
        });
    }

    gPlans = plans;
    HostileServer server(behaviours);
    http::HttpClient client(shortLimits());
    const std::string url = server.url();

    struct Open {
        std::size_t plan, answer;
    };
    std::optional<Open> open;
    std::size_t nextPlan = 0;
    int connections = 0;
    for (int r = 0; r < requests; ++r) {
        // The kept connection may have nothing more to give: a stalling
        // server lets the request time out on it; a closed one is noticed
        // before the request, unless the close had not arrived yet.
        bool mayMissClose = false;
        if (open && open->answer == plans[open->plan].answers.size()) {
            if (plans[open->plan].stallAtEnd) {
                const Outcome got = run(client, url);
                if (got.kind != Outcome::Kind::failure)
                    fail("a stalled connection gave an answer", r, {}, got);
                open.reset();
                continue;
            }
            mayMissClose = true;
            open.reset();
        }
        const bool connects = !open;
        if (connects && nextPlan < plans.size())
            open = Open{nextPlan, 0};
        // With every script played the server closes new connections at once.
        Outcome expected;
        if (open) {
            const Plan& plan = plans[open->plan];
            const bool last = open->answer + 1 == plan.answers.size();
            expected = predict(plan.answers[open->answer], last && !plan.stallAtEnd);
        }

        const Outcome got = run(client, url);
        const int seen = server.connectionCount();
        if (mayMissClose && seen == connections) {
            if (got.kind != Outcome::Kind::failure)
                fail("an answer came from a closed connection", r, {}, got);
            open.reset();
            continue;
        }
        if (connects) {
            ++connections;
            ++nextPlan;
        }
        if (seen != connections)
            fail(seen > connections ? "connected anew on a reusable connection"
                                    : "reused a connection it had to close",
                 r, expected, got);
        // A status failure names the peer, then says what the answer's own
        // reading says of it.
        const bool sameStatusFailure = expected.kind != Outcome::Kind::statusFailure ||
                                       std::string_view(got.error).ends_with(expected.error);
        if (got.kind != expected.kind || !sameStatusFailure || got.body != expected.body)
            fail("outcome differs from the answer's own reading", r, expected, got);
        if (open && expected.kind != Outcome::Kind::failure && expected.keep)
            ++open->answer;
        else
            open.reset();
    }
    return 0;
}

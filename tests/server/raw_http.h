#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"

namespace zorivel::sayings::testing {

using namespace std::chrono_literals;

// Limits that only stop a hung run; nothing here is timed by them.
inline constexpr auto kPatience = 20s;

// A plain request for the page.
inline const std::string kGet = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Waits for the server's listening line; returns its port, or -1 (and a
// test failure) when it does not come.
int waitForListening(zorivel::testing::ChildProcess& server);

using zorivel::testing::connectLoopback;

struct Received {
    std::string bytes;
    bool closed = false;  // the server closed (or reset) the connection
};

// Sends request (which may be empty), then reads until the server closes or
// has sent nothing for `quiet`.
Received exchange(int fd, const std::string& request, std::chrono::milliseconds quiet = 1500ms);

// One connection, one exchange, closed afterwards.
Received exchangeOnce(int port, const std::string& request,
                      std::chrono::milliseconds quiet = 1500ms);

struct Answer {
    std::string statusLine;
    std::multimap<std::string, std::string> headers;
    std::string body;
};

// The answers in bytes, in order. The answers to HEAD requests carry no
// body: their indices are given in heads.
std::vector<Answer> parseAnswers(const std::string& bytes,
                                 const std::vector<std::size_t>& heads = {});

}  // namespace zorivel::sayings::testing

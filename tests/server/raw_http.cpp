/*
 * Speaks HTTP to a server over plain sockets, so that a test controls each byte it sends and sees
 * each byte that comes back. A test learns the port from the server's listening line, connects,
 * lets exchange collect the raw reply, and hands those bytes to parseAnswers to split into status
 * line, headers and body. Reading and parsing are separate because one connection may carry
 * several answers in a row.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace zorivel::sayings::testing {

int waitForListening(zorivel::testing::ChildProcess& server) {
    const auto line = server.readLine(kPatience);
    std::smatch match;
    if (!line ||
        !std::regex_match(*line, match,
                          std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/saying/)"))) {
        ADD_FAILURE() << "no listening line, got: " << line.value_or("(nothing)");
        return -1;
    }
    return std::stoi(match[1]);
}

Received exchange(int fd, const std::string& request, std::chrono::milliseconds quiet) {
    Received received;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program. A failed or short send counts as a closed connection, and nothing is
    // read.
    if (!request.empty() && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                                static_cast<ssize_t>(request.size())) {
        received.closed = true;
        return received;
    }
    // The quiet period starts again with each piece received, so this deadline bounds a server
    // that keeps sending.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(quiet.count())) <= 0) {
            return received;
        }
        char buffer[16384];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (got <= 0) {
            received.closed = true;
            return received;
        }
        received.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

Received exchangeOnce(int port, const std::string& request, std::chrono::milliseconds quiet) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        return {};
    }
    Received received = exchange(fd, request, quiet);
    ::close(fd);
    return received;
}

std::vector<Answer> parseAnswers(const std::string& bytes, const std::vector<std::size_t>& heads) {
    std::vector<Answer> answers;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t headEnd = bytes.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) {
            ADD_FAILURE() << "an incomplete answer: " << bytes.substr(at);
            break;
        }
        Answer answer;
        std::size_t lineStart = at;
        for (bool first = true; lineStart < headEnd; first = false) {
            const std::size_t lineEnd = bytes.find("\r\n", lineStart);
            const std::string line = bytes.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                answer.statusLine = line;
            } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                const auto value = line.find_first_not_of(' ', colon + 1);
                answer.headers.emplace(line.substr(0, colon),
                                       value == std::string::npos ? "" : line.substr(value));
            }
        }
        at = headEnd + 4;
        const auto length = answer.headers.find("Content-Length");
        // Until the push below, answers.size() is the index of the answer being parsed. A HEAD
        // answer may state a Content-Length with no body after it; honouring that length would
        // swallow the answer that follows.
        const bool bodiless = std::find(heads.begin(), heads.end(), answers.size()) != heads.end();
        if (!bodiless && length != answer.headers.end()) {
            // A body cut short is kept as far as it came, without running past the end.
            const auto size = std::min<std::size_t>(std::stoul(length->second), bytes.size() - at);
            answer.body = bytes.substr(at, size);
            at += size;
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

}  // namespace zorivel::sayings::testing

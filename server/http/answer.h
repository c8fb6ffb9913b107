#pragma once

#include <string>
#include <string_view>

namespace zorivel::sayings::http {

// What the program answers to a request the engine has taken in.
struct Reply {
    unsigned status = 200;
    std::string_view contentType = "text/html; charset=utf-8";
    std::string_view body;
    std::string_view setCookie;  // empty: no Set-Cookie field
};

// The reason phrase of the statuses this server sends.
std::string_view reasonPhrase(unsigned status);

// What an answer's Connection field says: nothing (HTTP/1.1 kept), close,
// or keep-alive (HTTP/1.0 kept, which a client of 1.0 must be told).
enum class ConnectionField { None, Close, KeepAlive };

// Appends one whole answer: status line, Date, Content-Type, Content-Length,
// Set-Cookie, Connection, then the body unless the request was HEAD. `date`
// is an HTTP date.
void appendAnswer(std::string& out, const Reply& reply, bool head, ConnectionField connection,
                  std::string_view date);

// Appends the answer that refuses a request before the connection closes:
// a short page naming the reason (`why`, or the status's usual one), with
// Allow on 405 and Retry-After on 503. Returns the body's size.
std::size_t appendRefusal(std::string& out, unsigned status, std::string_view date,
                          std::string_view why = {});

// An HTTP date ("Sat, 26 Dec 2026 04:05:06 GMT") for a time in seconds since
// the epoch.
std::string httpDate(long long secondsSinceEpoch);

}  // namespace zorivel::sayings::http

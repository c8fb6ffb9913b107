/*
 * Turns replies and refusals into the bytes of HTTP/1.1 answers, added at the end of a string the
 * caller owns; nothing here touches a socket. A refusal is built as an ordinary reply with a small
 * HTML page, goes through the same path as other answers, and then has its extra field inserted
 * into the finished head. The functions share no state, and the caller passes in the date text.
 */
#include "server/http/answer.h"

#include <charconv>
#include <ctime>

namespace zorivel::sayings::http {

namespace {

void appendNumber(std::string& out, std::size_t number) {
    // A 64-bit number has at most 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

std::string_view refusalText(unsigned status) {
    switch (status) {
        case 400:
            return "Bad request";
        case 405:
            return "Only GET and HEAD are answered here";
        case 408:
            return "The request took too long to arrive";
        case 413:
            return "The request's body is too large";
        case 414:
            return "The request line is too long";
        case 431:
            return "The request's header fields are too large";
        case 503:
            return "Too many connections; try again shortly";
        case 505:
            return "Only HTTP/1.0 and HTTP/1.1 are spoken here";
        default:
            return "The request cannot be answered";
    }
}

}  // namespace

std::string_view reasonPhrase(unsigned status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

void appendAnswer(std::string& out, const Reply& reply, bool head, ConnectionField connection,
                  std::string_view date) {
    out.append("HTTP/1.1 ");
    appendNumber(out, reply.status);
    out += ' ';
    out.append(reasonPhrase(reply.status));
    out.append("\r\nDate: ").append(date);
    out.append("\r\nContent-Type: ").append(reply.contentType);
    out.append("\r\nContent-Length: ");
    // The length counts the body even for HEAD, which gets the same head as GET but no body bytes.
    appendNumber(out, reply.body.size());
    out.append("\r\n");
    if (!reply.setCookie.empty()) {
        out.append("Set-Cookie: ").append(reply.setCookie).append("\r\n");
    }
    if (connection == ConnectionField::Close) {
        out.append("Connection: close\r\n");
    } else if (connection == ConnectionField::KeepAlive) {
        out.append("Connection: keep-alive\r\n");
    }
    out.append("\r\n");
    if (!head) {
        out.append(reply.body);
    }
}

std::size_t appendRefusal(std::string& out, unsigned status, std::string_view date,
                          std::string_view why) {
    const std::string_view what = why.empty() ? refusalText(status) : why;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>";
    page.append(what)
        .append("</title></head>\n<body><p>")
        .append(what)
        .append("</p></body>\n</html>\n");
    // The string may already hold answers to earlier pipelined requests; the search for the head's
    // end must begin after them.
    const std::size_t start = out.size();
    Reply reply;
    reply.status = status;
    // The reply only views the page, so the page has to live until appendAnswer has copied it.
    reply.body = page;
    appendAnswer(out, reply, false, ConnectionField::Close, date);
    // The extra fields go before the empty line that ends the head.
    const std::size_t headEnd = out.find("\r\n\r\n", start) + 2;
    // The insertion point lies just past the line break of the last field: for 405, "Connection:
    // close" is followed by the Allow line, then the empty line. Content-Length stays right
    // because only the head grows.
    if (status == 405) {
        out.insert(headEnd, "Allow: GET, HEAD\r\n");
    } else if (status == 503) {
        out.insert(headEnd, "Retry-After: 1\r\n");
    }
    return page.size();
}

std::string httpDate(long long secondsSinceEpoch) {
    const auto when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[40];
    // The text takes 29 characters, which leaves room in the 40; strftime returns that count
    // without the terminating null.
    const std::size_t size = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, size);
}

}  // namespace zorivel::sayings::http

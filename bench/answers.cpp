/*
 * Builds benchmark input in memory: sayings pages padded towards a wanted size, and HTTP answers
 * that mark the end of a body by length, by chunks or by closing. Nothing here is random, so the
 * same arguments give the same bytes on each run.
 */
#include "bench/answers.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "retrieval/saying.h"
#include "tests/support/saying_page.h"

namespace zorivel::bench {

namespace {

// Mark-up like the rest of a real page: many '<' and quoted attributes, so a
// search meets plenty of false starts.
constexpr std::string_view kFiller =
    "<tr><td class=\"menu-item\"><a href=\"/topic/wisdom/\">Мудрость</a></td></tr>\n"
    "<div id=\"saying-list-block\"><td id=\"rand-saying\">…</td></div>\n";

// Adds exactly the given number of bytes: whole copies of the filler, then spaces, so no tag or
// multi-byte letter is cut.
void fill(std::string& page, std::size_t bytes) {
    while (bytes >= kFiller.size()) {
        page += kFiller;
        bytes -= kFiller.size();
    }
    page.append(bytes, ' ');
}

// Mark-up of an exact length between a text and the next marker.
std::string closing(std::string_view markup, std::size_t length) {
    if (markup.size() > length)
        throw std::logic_error("closing mark-up longer than its slot");
    std::string s(markup);
    s.append(length - markup.size(), ' ');
    return s;
}

std::string cyrillicText(std::size_t bytes) {
    constexpr std::string_view words[] = {"Терпение ", "и ", "труд ", "всё ", "перетрут. "};
    std::string text;
    // Whole words only, so no letter is cut; spaces make up the rest.
    for (std::size_t i = 0; text.size() + words[i % std::size(words)].size() <= bytes; ++i)
        text += words[i % std::size(words)];
    text.append(bytes - text.size(), ' ');
    return text;
}

}  // namespace

std::string sayingPage(std::size_t pageBytes, std::size_t sayingBytes, double blockAt) {
    return sayingPage(pageBytes, cyrillicText(sayingBytes), "Лев Толстой", blockAt);
}

std::string sayingPage(std::size_t pageBytes, std::string_view saying, std::string_view author,
                       double blockAt) {
    testing::PageShape shape{
        .head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n",
        .afterSaying = closing("</td>\n</tr>\n<tr>\n", kSayingTrailerLength),
        .afterAuthor = closing("</td>\n</tr>\n</table>\n", kAuthorTrailerLength),
        .tail = {}};
    // With 10000 bytes and a share of 0.6 the head is filled up to 6000 bytes; a head already
    // longer than that gets no filler.
    const auto before = static_cast<std::size_t>(static_cast<double>(pageBytes) * blockAt);
    fill(shape.head, before > shape.head.size() ? before - shape.head.size() : 0);
    const std::string end = "</div>\n</body></html>\n";
    // A trial page with an empty tail gives the size of the fixed parts, and the tail's filler
    // takes what is left. When the parts alone exceed pageBytes, the page comes out longer than
    // asked.
    const std::size_t used = testing::sayingPage(saying, author, shape).size() + end.size();
    fill(shape.tail, pageBytes > used ? pageBytes - used : 0);
    shape.tail += end;
    return testing::sayingPage(saying, author, shape);
}

std::string bodyBytes(std::size_t size) {
    std::string body(size, '\0');
    // A xorshift generator: the seed must not be zero, or each later value would be zero too.
    std::uint32_t x = 2463534242u;
    for (char& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>('a' + x % 26);
    }
    return body;
}

std::string contentLengthAnswer(std::string_view body) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    answer += body;
    return answer;
}

std::string chunkedAnswer(std::string_view body, std::size_t chunkBytes) {
    std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    // Allows 12 bytes a chunk for its size line and line ends; 4096 bytes need 8, "1000" and two
    // CRLFs. chunkBytes must not be zero: it divides here and advances the loop.
    answer.reserve(answer.size() + body.size() + body.size() / chunkBytes * 12 + 32);
    for (std::size_t at = 0; at < body.size(); at += chunkBytes) {
        const std::string_view chunk = body.substr(at, chunkBytes);
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        answer += size;
        answer += chunk;
        answer += "\r\n";
    }
    // The zero-size chunk ends the body; for an empty body it is the only one.
    answer += "0\r\n\r\n";
    return answer;
}

std::string untilCloseAnswer(std::string_view body) {
    std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
    answer += body;
    return answer;
}

}  // namespace zorivel::bench

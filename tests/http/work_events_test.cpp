#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retrieval/http/response_reader.h"
#include "retrieval/http/work_counter.h"

namespace zorivel::testing {
namespace {

using http::TWorkMode;

// Records the work events as the progress handlers would see them.
struct Recorder {
    std::vector<std::string> events;
    http::WorkCounter counter{{
        [this](TWorkMode m, std::int64_t max) {
            events.push_back((m == TWorkMode::wmRead ? "begin " : "begin-write ") +
                             std::to_string(max));
        },
        [this](TWorkMode, std::int64_t count) { events.push_back(std::to_string(count)); },
        [this](TWorkMode) { events.push_back("end"); },
    }};
};

struct WorkCase {
    const char* name;
    std::string head;                   // arrives in the first receive with `withHead`
    std::string withHead;               // body bytes that came with the head
    std::vector<std::size_t> receives;  // sizes of the later receives of the rest
    std::string rest;
    bool closeAtEnd;
    std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const WorkCase& c) {
    return os << c.name;
}

std::string chunk(std::size_t n, char fill) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return size + std::string(n, fill) + "\r\n";
}

std::vector<WorkCase> workCases() {
    const std::string cl = "HTTP/1.1 200 OK\r\nContent-Length: ";
    return {
        {"length_all_with_head",
         cl + "1000\r\n\r\n",
         std::string(1000, 'a'),
         {},
         "",
         false,
         {"begin 1000", "1000", "end"}},
        {"length_in_pieces",
         cl + "100000\r\n\r\n",
         std::string(2000, 'a'),
         {10000, 30000, 20000, 38000},
         std::string(98000, 'b'),
         false,
         {"begin 100000", "2000", "34768", "67536", "100000", "end"}},
        {"chunked_300_then_200",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "",
         {100, 418},
         chunk(300, 'x') + chunk(200, 'y') + "0\r\n\r\n",
         false,
         {"begin 300", "95", "300", "end", "begin 200", "200", "end"}},
        {"until_close",
         "HTTP/1.1 200 OK\r\n\r\n",
         std::string(1200, 'a'),
         {3800},
         std::string(3800, 'b'),
         true,
         {"begin 0", "1200", "end"}},
        {"until_close_full_pieces",
         "HTTP/1.1 200 OK\r\n\r\n",
         std::string(100, 'a'),
         {32768, 5},
         std::string(32773, 'b'),
         true,
         {"begin 0", "100", "32868", "end"}},
        {"length_zero", cl + "0\r\n\r\n", "", {}, "", false, {}},
        {"status_204", "HTTP/1.1 204 No Content\r\n\r\n", "", {}, "", false, {}},
        {"error_status_body",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n",
         "abc",
         {},
         "",
         false,
         {"begin 3", "3", "end"}},
    };
}

class WorkEvents : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkEvents, FollowTheBodyAsItIsTaken) {
    const WorkCase& c = GetParam();
    Recorder rec;
    http::ResponseReader reader(&rec.counter);
    reader.feed(c.head + c.withHead);
    std::size_t at = 0;
    for (std::size_t n : c.receives) {
        reader.feed(std::string_view(c.rest).substr(at, n));
        at += n;
    }
    ASSERT_EQ(at, c.rest.size());
    if (c.closeAtEnd)
        reader.feedEof();
    ASSERT_TRUE(reader.done());
    EXPECT_EQ(rec.events, c.expected);
    EXPECT_EQ(rec.counter.level(TWorkMode::wmRead), 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WorkEvents, ::testing::ValuesIn(workCases()),
                         [](const ::testing::TestParamInfo<WorkCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(WorkCounter, NestedWorkRaisesOneBeginAndOneEnd) {
    Recorder rec;
    rec.counter.beginWork(TWorkMode::wmRead, 10);
    rec.counter.beginWork(TWorkMode::wmRead, 99);  // nested: no new begin, count kept
    rec.counter.doWork(TWorkMode::wmRead, 4);
    rec.counter.endWork(TWorkMode::wmRead);
    rec.counter.doWork(TWorkMode::wmRead, 3);
    rec.counter.endWork(TWorkMode::wmRead);
    rec.counter.doWork(TWorkMode::wmRead, 5);   // no open work: not reported
    rec.counter.doWork(TWorkMode::wmWrite, 5);  // other mode never began
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin 10", "4", "7", "end"}));
    EXPECT_EQ(rec.counter.countMax(TWorkMode::wmRead), 10);
}

TEST(WorkCounter, HandlerErrorEndsTheRequestAndLeavesNoOpenWork) {
    http::WorkCounter counter{
        {nullptr, [](TWorkMode, std::int64_t) { throw std::runtime_error("handler"); }, nullptr}};
    http::ResponseReader reader(&counter);
    EXPECT_THROW(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), std::runtime_error);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(counter.level(TWorkMode::wmRead), 1);
    reader.abandonWork();
    EXPECT_EQ(counter.level(TWorkMode::wmRead), 0);
}

}  // namespace
}  // namespace zorivel::testing

/*
 * Tests how the HTTP client connects to a name with several addresses: the order of attempts, the
 * memory of the address that answered, and the race itself. The first two are called directly. The
 * race tests run a check in a private network whose hosts file gives one name several loopback
 * addresses: a PageServer answers, a FullListener leaves attempts hanging, and an address without
 * a listener refuses. The check returns its findings as text, compared whole with the expected
 * report. A URL has one port, so the first listener picks it and the others bind the same one.
 */
#include "retrieval/http/address_race.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "retrieval/http/address_memory.h"
#include "retrieval/http/http_client.h"
#include "tests/support/eventually.h"
#include "tests/support/full_listener.h"
#include "tests/support/private_network.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;
using http::HttpClient;
using Clock = std::chrono::steady_clock;

// --- The order of the attempts ---------------------------------------------

struct OrderRow {
    const char* name;
    std::vector<int> families;         // as the resolver gave them
    std::optional<std::size_t> first;  // the address that answered last time
    // Indexes into families, in the order the attempts are to start.
    std::vector<std::size_t> order;
};

// With no remembered address the families take turns in the order they first appear, each giving
// its addresses in the resolver's order. In {v6, v6, v4, v4} IPv6 holds 0 and 1 and IPv4 holds 2
// and 3, so the turns give 0, 2, 1, 3. Once a family runs out, the rest of the other follows: {v6,
// v6, v6, v4} gives 0, 3, 1, 2.
TEST(AttemptOrder, FamiliesTakeTurnsStartingWithTheFirstAddress) {
    constexpr int v4 = AF_INET;
    constexpr int v6 = AF_INET6;
    const OrderRow rows[] = {
        {"no address", {}, {}, {}},
        {"one address", {v4}, {}, {0}},
        {"one family keeps the resolver's order", {v4, v4, v4}, {}, {0, 1, 2}},
        {"IPv6 first, then IPv4", {v6, v6, v4, v4}, {}, {0, 2, 1, 3}},
        {"IPv4 first, then IPv6", {v4, v4, v6, v6}, {}, {0, 2, 1, 3}},
        {"already interleaved", {v6, v4, v6, v4}, {}, {0, 1, 2, 3}},
        {"one of the other family at the end", {v6, v6, v6, v4}, {}, {0, 3, 1, 2}},
        {"more of the second family", {v4, v6, v6, v6}, {}, {0, 1, 2, 3}},
        {"the first family runs out", {v6, v4, v4, v4}, {}, {0, 1, 2, 3}},
        {"a third family takes its turn too", {v6, v6, AF_UNIX, v4}, {}, {0, 2, 3, 1}},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the name tells which row it was.
    for (const OrderRow& row : rows)
        EXPECT_EQ(http::attemptOrder(row.families, row.first), row.order) << row.name;
}

// The expected order is the one without a memory, with the remembered index pulled to the front.
// For {v6, v6, v4, v4} that order is 0, 2, 1, 3, so remembering 3 gives 3, 0, 2, 1. An index past
// the end, as in the last row, changes nothing.
TEST(AttemptOrder, TheAddressThatAnsweredLastGoesFirstAndTheOthersKeepTheirTurns) {
    constexpr int v4 = AF_INET;
    constexpr int v6 = AF_INET6;
    const OrderRow rows[] = {
        {"the second of one family", {v4, v4, v4}, 1, {1, 0, 2}},
        {"the last of one family", {v4, v4, v4}, 2, {2, 0, 1}},
        {"the first already goes first", {v6, v6, v4, v4}, 0, {0, 2, 1, 3}},
        {"IPv4 after a dead IPv6", {v6, v6, v4, v4}, 2, {2, 0, 1, 3}},
        {"a later IPv4", {v6, v6, v4, v4}, 3, {3, 0, 2, 1}},
        {"a later IPv6", {v6, v6, v4, v4}, 1, {1, 0, 2, 3}},
        {"the only address", {v4}, 0, {0}},
        {"one the resolver no longer gives", {v6, v4}, 2, {0, 1}},
    };
    for (const OrderRow& row : rows)
        EXPECT_EQ(http::attemptOrder(row.families, row.first), row.order) << row.name;
}

// --- The client's memory of where each peer answered ------------------------

// An IPv4 address as the resolver hands it over.
struct Resolved {
    // ip has to be a numeric IPv4 address, as inet_pton looks up no names; port is in host byte
    // order.
    Resolved(const char* ip, std::uint16_t port) {
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, ip, &in.sin_addr);
        info.ai_family = AF_INET;
        info.ai_socktype = SOCK_STREAM;
        info.ai_addr = reinterpret_cast<sockaddr*>(&in);
        info.ai_addrlen = sizeof in;
    }
    // info.ai_addr points at this object's own in, so a copy would go on pointing into the
    // original.
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;

    sockaddr_in in{};
    addrinfo info{};
};

// Puts the three outcomes into words, so a failed expectation tells an empty memory from one
// holding a different address.
std::string recalled(const http::AddressMemory& memory, const std::string& host, std::uint16_t port,
                     const Resolved& expected) {
    const http::PeerAddress* found = memory.recall(host, port);
    if (found == nullptr)
        return "nothing";
    return found->sameAs(expected.info) ? "it" : "another";
}

// One memory goes through all the steps, so each expectation rests on the calls before it.
TEST(AddressMemory, KeepsTheLastAddressOfEachHostAndPortAndOnlyAFewPeers) {
    const Resolved five("127.0.0.5", 8080);
    const Resolved six("127.0.0.6", 8080);
    // The port counts in the comparison as well as the IP. The temporary Resolved lives until the
    // whole expression has been evaluated, so passing its info is fine.
    EXPECT_FALSE(http::PeerAddress::of(five.info).sameAs(Resolved("127.0.0.5", 8081).info));
    http::AddressMemory memory;
    EXPECT_EQ(recalled(memory, "a.test", 8080, five), "nothing");
    memory.remember("a.test", 8080, http::PeerAddress::of(five.info));
    EXPECT_EQ(recalled(memory, "a.test", 8080, five), "it");
    EXPECT_EQ(recalled(memory, "a.test", 8081, five), "nothing") << "another port";
    EXPECT_EQ(recalled(memory, "b.test", 8080, five), "nothing") << "another host";
    memory.remember("a.test", 8080, http::PeerAddress::of(six.info));
    EXPECT_EQ(recalled(memory, "a.test", 8080, six), "it") << "the last winner";
    // This also leaves the memory empty, since a.test on 8080 was the only peer in it; the loop
    // below then fills it to exactly kPeers.
    memory.forget("a.test", 8080);
    EXPECT_EQ(recalled(memory, "a.test", 8080, six), "nothing");

    // Past its size the peer remembered longest ago goes; remembering again
    // makes a peer the newest.
    for (std::size_t i = 0; i < http::AddressMemory::kPeers; ++i)
        memory.remember("host" + std::to_string(i), 80, http::PeerAddress::of(five.info));
    // After the loop host0 is the oldest. Remembering it again leaves host1 the oldest, so "one
    // more" pushes out host1, and finding host2 shows that just one peer went. The check of host2
    // needs kPeers to be at least 3.
    memory.remember("host0", 80, http::PeerAddress::of(five.info));
    memory.remember("one more", 80, http::PeerAddress::of(five.info));
    EXPECT_EQ(recalled(memory, "host0", 80, five), "it");
    EXPECT_EQ(recalled(memory, "host1", 80, five), "nothing");
    EXPECT_EQ(recalled(memory, "host2", 80, five), "it");
    EXPECT_EQ(recalled(memory, "one more", 80, five), "it");
}

// --- Racing real addresses in a network of the test's own -------------------

constexpr const char* kName = "eyeballs.test";

// Answers every request on one address with one page, a connection at a
// time, and closes each connection after its answer. At a free port, or at
// port, which a listener may have left moments ago.
class PageServer {
public:
    // Returns with the socket listening, so a client may connect at once. Throws when the address
    // cannot be bound, which some tests turn into a skip. A ':' in the address marks it as IPv6.
    PageServer(const std::string& address, std::string page, std::uint16_t port = 0)
        : page_(std::move(page)) {
        // Large enough for either family; addr views the same bytes as the generic type that the
        // socket calls take.
        sockaddr_storage storage{};
        socklen_t len = 0;
        auto* addr = reinterpret_cast<sockaddr*>(&storage);
        if (address.find(':') != std::string::npos) {
            auto& a = reinterpret_cast<sockaddr_in6&>(storage);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
            len = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(storage);
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, address.c_str(), &a.sin_addr);
            len = sizeof a;
        }
        listenFd_ = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        const int one = 1;
        // The server closes its connections first, so they can linger in TIME_WAIT on its port.
        // Without this option a server started on that port soon after could fail to bind.
        if (listenFd_ >= 0)
            setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // getsockname overwrites storage with the bound address, which is how a port of 0 becomes
        // the number the system chose.
        if (listenFd_ < 0 || stopFd_ < 0 || bind(listenFd_, addr, len) < 0 ||
            listen(listenFd_, 16) < 0 || getsockname(listenFd_, addr, &len) < 0)
            throw std::runtime_error("page server on " + address + ": " + std::strerror(errno));
        port_ =
            ntohs(addr->sa_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(storage).sin_port);
        // Started last, because serve() reads the page and both descriptors, which are set by now.
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        // The order matters: the write wakes a waiting poll, join waits for serve() to leave its
        // loop, and only then are the descriptors closed, so the thread cannot poll a number that
        // has been closed or given to another file.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
        ::close(listenFd_);
        ::close(stopFd_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    // False on a stop, on a poll error and after 10 s without an event. Nothing reads the eventfd,
    // so once written it stays readable and each later call returns false too. In serve() this
    // means that 10 s without a connection also ends the server.
    bool ready(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        return poll(fds, 2, 10'000) > 0 && fds[1].revents == 0;
    }
    void serve() const {
        while (ready(listenFd_)) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string head;
            char buffer[1024];
            // Reads up to the blank line that ends the request head, without looking at what was
            // asked. If the client hangs up or a stop comes first, the reading ends early and the
            // answer is sent all the same.
            while (head.find("\r\n\r\n") == std::string::npos && ready(fd)) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            // Closing after each answer makes the client open a new connection for its next
            // request, which the tests of the remembered address depend on.
            const std::string answer = okResponse(page_, "Connection: close\r\n");
            // With MSG_NOSIGNAL a client that has already gone causes an error return instead of a
            // SIGPIPE, which would end the process.
            [[maybe_unused]] const ssize_t sent =
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    std::string page_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Uses the name and not an address, so the client has to resolve it and gets the whole list.
std::string url(std::uint16_t port) {
    return "http://" + std::string(kName) + ":" + std::to_string(port) + "/saying/";
}

// The addresses the system's resolver gives the name, in its order.
std::string resolved(std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list each address once per type, and the report
    // would show repeats.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A resolver error becomes the text itself, so it shows up in the compared report.
    if (const int rc = getaddrinfo(kName, std::to_string(port).c_str(), &hints, &found); rc != 0)
        return gai_strerror(rc);
    std::string text;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char host[NI_MAXHOST];
        getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        text += (text.empty() ? "" : " ") + std::string(host);
    }
    freeaddrinfo(found);
    return text;
}

// Gives both outcomes as text, so either can stand in a report: "page live" for a page whose body
// is "live", or the message of the exception.
std::string failure(HttpClient& client, const std::string& address) {
    try {
        return "page " + client.get(address);
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string yesNo(bool answer) {
    return answer ? "yes" : "no";
}

// Runs check in a private network whose hosts file gives kName the
// addresses, and expects its report. Skips when no such network can be made
// here, or when check finds that this network cannot hold its case
// ("skip: why"). Nothing else may follow it in a test.
void expectInPrivateNetwork(const std::vector<std::string>& addresses,
                            const std::function<std::string()>& check,
                            const std::string& expected) {
    // One line per address, in the order given, each with the same name.
    std::string hosts;
    for (const std::string& a : addresses)
        hosts += a + " " + kName + "\n";
    const PrivateNetworkRun run = runInPrivateNetwork(hosts, check, 20s);
    // GTEST_SKIP returns from this helper only and the calling test would carry on, which is why
    // the call has to be the last thing there.
    if (run.unavailable)
        GTEST_SKIP() << *run.unavailable;
    // The check hands back nothing but text, so it asks for a skip with a prefix; 6 is the length
    // of "skip: ".
    if (run.report.starts_with("skip: "))
        GTEST_SKIP() << run.report.substr(6);
    EXPECT_EQ(run.report, expected);
}

// A name whose first address never answers while the second does: the
// second wins after the first has had its 250 ms, and the first is let go.
struct DeadFirstRow {
    const char* name;
    std::string dead;
    std::string live;
    // gtest prints a parameter through this when a case fails; for a type it cannot print it would
    // show raw bytes.
    friend void PrintTo(const DeadFirstRow& row, std::ostream* os) { *os << row.name; }
};

class DeadFirstAddress : public ::testing::TestWithParam<DeadFirstRow> {};

TEST_P(DeadFirstAddress, TheLiveOneWinsAndTheDeadOneIsClosed) {
    const DeadFirstRow& row = GetParam();
    const auto check = [&]() -> std::string {
        // Declared outside the try so that the server lives on through the rest of the check.
        std::unique_ptr<PageServer> live;
        try {
            live = std::make_unique<PageServer>(row.live, "live");
        } catch (const std::exception& e) {
            return std::string("skip: this network has no ") + row.live + ": " + e.what();
        }
        // Comes after the live server, whose free port it takes over on the other address.
        const FullListener dead(row.dead, live->port());
        HttpClient client;  // the program's own limits: 120 s to connect
        const auto start = Clock::now();
        const std::string result = failure(client, url(live->port()));
        // Only a lower bound is tested, so a slow machine cannot make this fail.
        const auto took = Clock::now() - start;
        // The resolver's order is part of the report because the case needs the dead address
        // first; if it came second, the first line would say so. The dead listener is asked after
        // the request has ended, when the losing attempt must already be closed.
        return "resolved: " + resolved(live->port()) + "\nresult: " + result +
               "\nthe first had its turn: " + yesNo(took >= http::kAttemptDelay) +
               "\nthe dead one still dialled: " + yesNo(dead.someoneConnecting()) + "\n";
    };
    expectInPrivateNetwork({row.dead, row.live}, check,
                           "resolved: " + row.dead + " " + row.live +
                               "\nresult: page live\nthe first had its turn: yes\n"
                               "the dead one still dialled: no\n");
}

// The client remembers the address that won: a later connection (here each
// answer closes its connection) goes to it first, so the dead address is not
// dialled again and costs nothing. Whether it was dialled is read from the
// kernel's count of attempts dropped at full listeners, not from any timing.
TEST_P(DeadFirstAddress, ALaterConnectionGoesToTheLiveOneWithoutDiallingTheDeadOne) {
    const DeadFirstRow& row = GetParam();
    const auto check = [&]() -> std::string {
        std::unique_ptr<PageServer> live;
        try {
            live = std::make_unique<PageServer>(row.live, "live");
        } catch (const std::exception& e) {
            return std::string("skip: this network has no ") + row.live + ": " + e.what();
        }
        const FullListener dead(row.dead, live->port());
        // One client for all three requests, because the memory lives in the client; a new one
        // would dial the dead address each time.
        HttpClient client;
        std::string report;
        for (const char* connection : {"first", "second", "third"}) {
            // The count is static, not tied to one listener. Here dead is the only full listener,
            // so a rise during the request means that its address was dialled.
            const std::uint64_t before = FullListener::attemptsDropped();
            const std::string result = failure(client, url(live->port()));
            report += std::string(connection) + ": " + result +
                      ", the dead one dialled: " + yesNo(FullListener::attemptsDropped() > before) +
                      "\n";
        }
        return report;
    };
    expectInPrivateNetwork({row.dead, row.live}, check,
                           "first: page live, the dead one dialled: yes\n"
                           "second: page live, the dead one dialled: no\n"
                           "third: page live, the dead one dialled: no\n");
}

// The row names become part of the test names, so they hold only letters and digits. The first row
// stays within IPv4, while the second has a dead IPv6 address before a live IPv4 one.
INSTANTIATE_TEST_SUITE_P(Families, DeadFirstAddress,
                         ::testing::Values(DeadFirstRow{"IPv4", "127.0.0.1", "127.0.0.5"},
                                           DeadFirstRow{"IPv6", "::1", "127.0.0.1"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The address that won, 127.0.0.5 (second in the name's order), fails on a
// later connection: it is tried first and then the race runs on, and once
// another has won or none could, it is no longer the one tried first, even
// when it answers again.
struct RememberedFailsRow {
    const char* name;
    bool rememberedDrops;  // its attempts go unanswered; else it refuses them
    bool firstAnswers;     // 127.0.0.1, dead in the first race, answers now
    std::string then;      // what the connection after the first gets
    friend void PrintTo(const RememberedFailsRow& row, std::ostream* os) { *os << row.name; }
};

class RememberedAddressFails : public ::testing::TestWithParam<RememberedFailsRow> {};

TEST_P(RememberedAddressFails, ItIsForgottenAndTheRaceRunsAgain) {
    const RememberedFailsRow& row = GetParam();
    const auto check = [&]() -> std::string {
        auto five = std::make_unique<PageServer>("127.0.0.5", "five");
        const std::uint16_t port = five->port();
        auto deadOne = std::make_unique<FullListener>("127.0.0.1", port);
        HttpClient client;
        const std::string first = failure(client, url(port));

        // Both must be gone before their replacements bind the same addresses and port.
        five.reset();
        deadOne.reset();
        std::unique_ptr<FullListener> deadFive;
        if (row.rememberedDrops)
            deadFive = std::make_unique<FullListener>("127.0.0.5", port);
        std::unique_ptr<PageServer> one;
        if (row.firstAnswers)
            one = std::make_unique<PageServer>("127.0.0.1", "one", port);
        const std::uint64_t dropped = FullListener::attemptsDropped();
        std::string then = failure(client, url(port));
        const bool rememberedDialled = FullListener::attemptsDropped() > dropped;
        const std::string portText = std::to_string(port);
        // The port differs from run to run and appears in the error text, so a fixed word takes
        // its place before the comparison. A page result holds no port unless its text does, and
        // is left as it is.
        if (const auto at = then.find(portText); at != std::string::npos)
            then.replace(at, portText.size(), "PORT");

        deadFive.reset();
        if (!one)
            one = std::make_unique<PageServer>("127.0.0.1", "one", port);
        five = std::make_unique<PageServer>("127.0.0.5", "five", port);
        const std::string after = failure(client, url(port));
        return "first: " + first + "\nthen: " + then +
               "\nthe remembered one dialled then: " + yesNo(rememberedDialled) +
               "\nwith both answering: " + after + "\n";
    };
    expectInPrivateNetwork({"127.0.0.1", "127.0.0.5"}, check,
                           "first: page five\nthen: " + row.then +
                               "\nthe remembered one dialled then: " + yesNo(row.rememberedDrops) +
                               "\nwith both answering: page one\n");
}

// In the last row nobody wins the second request, which shows that a failure alone is enough for
// the client to forget the address.
INSTANTIATE_TEST_SUITE_P(
    Ways, RememberedAddressFails,
    ::testing::Values(RememberedFailsRow{"Refuses", false, true, "page one"},
                      RememberedFailsRow{"DropsTheAttempt", true, true, "page one"},
                      // The error lists the addresses in the order tried: the remembered first.
                      RememberedFailsRow{
                          "NoAddressAnswers", false, false,
                          "cannot connect to eyeballs.test:PORT: 127.0.0.5: Connection "
                          "refused; 127.0.0.1: Connection refused"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AddressRace, WhenNoneAnswersTheErrorNamesEveryAddressTried) {
    const auto check = []() -> std::string {
        std::unique_ptr<FullListener> deadSix;
        try {
            deadSix = std::make_unique<FullListener>("::1");
        } catch (const std::exception& e) {
            return std::string("skip: this network has no ::1: ") + e.what();
        }
        // The other listener and the URL use the port of the first.
        const std::uint16_t port = deadSix->port();
        const FullListener deadFour("127.0.0.1", port);
        // Nothing listens on 127.0.0.5: refused at once.
        http::ClientOptions options;
        // The third attempt is due after two attempt delays, about 0.5 s, which leaves some 1.5 s
        // to spare.
        options.connectTimeout = 2s;  // room for all three to start, however loaded the machine
        HttpClient client(options);
        // Two attempts are still hanging when the limit ends the race, so the error is the one for
        // time running out. It tells them apart from the refused address, which had already
        // failed.
        std::string error = failure(client, url(port));
        const std::string portText = std::to_string(port);
        if (const auto at = error.find(portText); at != std::string::npos)
            error.replace(at, portText.size(), "PORT");
        // Asked once the error is back, so a "no" means that the timed-out attempts were closed
        // too.
        return error + "\nstill dialled: " +
               yesNo(deadSix->someoneConnecting() || deadFour.someoneConnecting());
    };
    expectInPrivateNetwork({"::1", "127.0.0.1", "127.0.0.5"}, check,
                           "connecting to eyeballs.test:PORT took longer than 2 s: [::1]: no "
                           "answer; 127.0.0.1: no answer; 127.0.0.5: Connection refused\n"
                           "still dialled: no");
}

TEST(AddressRace, AFailureHandsTheTurnOnAtOnce) {
    const auto check = []() -> std::string {
        HttpClient client;
        const auto start = Clock::now();
        // The network has no listener at all, so any port would do: both addresses refuse.
        const std::string error = failure(client, url(8080));
        // Both refusals arriving in less than one attempt delay show that the second attempt was
        // started by the failure of the first and not by the timer.
        return error +
               "\nwaited for the second: " + yesNo(Clock::now() - start >= http::kAttemptDelay);
    };
    expectInPrivateNetwork({"127.0.0.1", "127.0.0.5"}, check,
                           "cannot connect to eyeballs.test:8080: 127.0.0.1: Connection refused; "
                           "127.0.0.5: Connection refused\nwaited for the second: no");
}

// Three addresses: the first never answers, the second refuses. The
// refusal hands the turn on to the third at once, which answers, rather
// than after a second attempt delay.
TEST(AddressRace, ARefusalAfterASilentAddressHandsTheTurnOnAtOnce) {
    const auto check = []() -> std::string {
        // Made first, since its port is the one the page server and the URL then use.
        const FullListener silent("127.0.0.1");
        const PageServer live("127.0.0.6", "six", silent.port());
        // Nothing listens on 127.0.0.5: refused at once.
        HttpClient client;
        const auto start = Clock::now();
        const std::string outcome = failure(client, url(silent.port()));
        // The silent address costs one delay, 250 ms. Waiting out another after the refusal would
        // bring the total to at least 500 ms, so less than two delays shows that the turn passed
        // at once.
        return outcome + "\nwaited a second delay: " +
               yesNo(Clock::now() - start >= 2 * http::kAttemptDelay);
    };
    expectInPrivateNetwork({"127.0.0.1", "127.0.0.5", "127.0.0.6"}, check,
                           "page six\nwaited a second delay: no");
}

TEST(AddressRace, ACancelEndsEveryAttemptAtOnce) {
    const auto check = []() -> std::string {
        const FullListener first("127.0.0.1");
        const FullListener second("127.0.0.5", first.port());
        HttpClient client;  // only the cancel can end it soon
        // The request blocks until it ends, so it runs on a thread of its own while this one
        // cancels it.
        auto result =
            std::async(std::launch::async, [&] { return failure(client, url(first.port())); });
        // The cancel has to meet two open attempts, and the second starts only after the attempt
        // delay. The result goes into the report, so a cancel that came too early would show
        // there.
        const bool bothDialled =
            eventually([&] { return first.someoneConnecting() && second.someoneConnecting(); }, 5s);
        client.cancel();
        // Returning here still waits for the request, because the future from std::async blocks in
        // its destructor until the task is done.
        if (result.wait_for(1s) != std::future_status::ready)
            return "the cancel did not end the race within 1 s";
        const std::string outcome = result.get();
        // get() has returned by now, so the listeners are asked after the request is over and a
        // "no" means both attempts were closed.
        return "both dialled: " + yesNo(bothDialled) + "\n" + outcome +
               "\nstill dialled: " + yesNo(first.someoneConnecting() || second.someoneConnecting());
    };
    expectInPrivateNetwork({"127.0.0.1", "127.0.0.5"}, check,
                           "both dialled: yes\nrequest cancelled\nstill dialled: no");
}

}  // namespace
}  // namespace zorivel::testing

/*
 * Races non-blocking connects to a host's addresses and hands back the first socket that connects.
 * The constructor lines the addresses up through attemptOrder(); run() then alternates between
 * startNext(), which opens one attempt, and awaitOutcome(), which polls the pending sockets
 * together with the canceller. An attempt's fd is the state they share: 0 or more means pending,
 * -1 means not started, failed or handed over. Attempts point into the addrinfo list, which must
 * outlive the race.
 */
#include "retrieval/http/address_race.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "retrieval/http/http_error.h"
#include "retrieval/http/url.h"

namespace zorivel::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole seconds read as seconds, anything else as milliseconds: 2000 gives "2 s", 1500 gives "1500
// ms".
std::string durationText(milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// An address as a message names it: IPv6 in brackets, as in an address bar.
std::string addressText(const addrinfo& a) {
    char text[NI_MAXHOST];
    // NI_NUMERICHOST prints the address itself, so wording an error starts no DNS lookup.
    if (getnameinfo(a.ai_addr, a.ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return "an address of family " + std::to_string(a.ai_family);
    if (a.ai_family == AF_INET6)
        return "[" + std::string(text) + "]";
    return text;
}

bool isAddressLiteral(const std::string& host) {
    // Sized for IPv6, the larger of the two forms; only inet_pton's verdict is used.
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// One address of the race, in the order it is tried.
struct Attempt {
    const addrinfo* address;
    int fd = -1;
    std::string outcome;  // why it failed; empty while pending or not yet tried
};

class Race {
public:
    Race(const addrinfo* addresses, const std::string& host, std::uint16_t port,
         milliseconds timeout, const Canceller& canceller, const PeerAddress* tryFirst)
        : host_(host),
          peerName_(hostAndPort(host, port)),
          timeout_(timeout),
          canceller_(canceller) {
        std::vector<const addrinfo*> found;
        std::vector<int> families;
        std::optional<std::size_t> first;
        for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
            // The first match settles it, so an address listed twice still moves a single index to
            // the front.
            if (tryFirst != nullptr && !first && tryFirst->sameAs(*a))
                first = found.size();
            found.push_back(a);
            families.push_back(a->ai_family);
        }
        for (const std::size_t i : attemptOrder(families, first))
            attempts_.push_back({found[i], -1, {}});
    }
    // Runs however run() ends, so a cancel or timeout that throws leaves no pending socket open.
    ~Race() {
        for (Attempt& a : attempts_)
            closeAttempt(a);
    }
    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    RaceWinner run();

private:
    // Starts the next address. Its socket when it connected at once; the
    // attempt's state tells whether it is pending or failed at once.
    std::optional<RaceWinner> startNext();
    // Waits for an attempt to end, the next start, the deadline or a cancel;
    // the socket of an attempt that connected.
    std::optional<RaceWinner> awaitOutcome(Clock::time_point wakeAt);
    std::size_t pendingCount() const;
    [[noreturn]] void failAll(bool timedOut) const;
    static void closeAttempt(Attempt& a);
    static RaceWinner win(Attempt& a);

    std::string host_;
    std::string peerName_;
    milliseconds timeout_;
    const Canceller& canceller_;
    std::vector<Attempt> attempts_;
    // Index of the next attempt to start; those before it have had their turn.
    std::size_t started_ = 0;
};

void Race::closeAttempt(Attempt& a) {
    if (a.fd >= 0)
        ::close(a.fd);
    a.fd = -1;
}

RaceWinner Race::win(Attempt& a) {
    // The address is copied out of the addrinfo list, so the winner stays valid after that list is
    // freed.
    const RaceWinner winner{a.fd, PeerAddress::of(*a.address)};
    a.fd = -1;  // the caller's now; the destructor closes the losers
    return winner;
}

std::size_t Race::pendingCount() const {
    return static_cast<std::size_t>(std::count_if(attempts_.begin(), attempts_.end(),
                                                  [](const Attempt& a) { return a.fd >= 0; }));
}

RaceWinner Race::run() {
    // One deadline covers the whole race; more addresses do not extend it.
    const auto deadline = Clock::now() + timeout_;
    auto nextStart = Clock::now();
    for (;;) {
        if (canceller_.cancelled())
            throw RequestCancelled();
        const auto now = Clock::now();
        if (now >= deadline)
            failAll(true);
        const bool more = started_ < attempts_.size();
        // With three silent addresses the starts fall at about 0, 250 and 500 ms. With nothing
        // pending there is no one to wait for, so the next address starts early.
        if (more && (now >= nextStart || pendingCount() == 0)) {
            if (const auto fd = startNext())
                return *fd;
            // One that failed at once hands its turn on at once too.
            nextStart = attempts_[started_ - 1].fd >= 0 ? now + kAttemptDelay : now;
            continue;
        }
        // Every address was started and none is pending, so all have failed and waiting for the
        // deadline would gain nothing.
        if (!more && pendingCount() == 0)
            failAll(false);
        const std::size_t before = pendingCount();
        // The next start matters only while addresses remain, and it may lie beyond the deadline,
        // hence the minimum.
        if (const auto fd = awaitOutcome(more ? std::min(nextStart, deadline) : deadline))
            return *fd;
        // A failure hands its turn to the next address at once.
        if (pendingCount() < before)
            nextStart = Clock::now();
    }
}

// Needs an attempt that is not yet started. started_ moves on before anything can fail, so run()
// finds this attempt at started_ - 1 and reads from its fd whether an empty result means pending
// or failed.
std::optional<RaceWinner> Race::startNext() {
    Attempt& a = attempts_[started_++];
    const addrinfo& address = *a.address;
    a.fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
    // An address family the kernel lacks ends here; fd stays negative, so run() goes on without
    // the delay.
    if (a.fd < 0) {
        a.outcome = std::strerror(errno);
        return std::nullopt;
    }
    if (connect(a.fd, address.ai_addr, address.ai_addrlen) == 0)
        return win(a);
    // EINPROGRESS is the usual answer of a non-blocking connect: the socket stays open and poll()
    // reports the end.
    if (errno != EINPROGRESS) {
        // Taken before the close, which may change errno.
        a.outcome = std::strerror(errno);
        closeAttempt(a);
    }
    return std::nullopt;
}

std::optional<RaceWinner> Race::awaitOutcome(Clock::time_point wakeAt) {
    std::vector<pollfd> fds;
    // Runs parallel to fds: polled[i] belongs to fds[i]. The canceller's entry has no partner and
    // must therefore come last.
    std::vector<Attempt*> polled;
    for (Attempt& a : attempts_) {
        if (a.fd >= 0) {
            fds.push_back({a.fd, POLLOUT, 0});
            polled.push_back(&a);
        }
    }
    fds.push_back({canceller_.fd(), POLLIN, 0});
    // Rounded up, since 0.4 ms cut to 0 would make run() spin until wakeAt. A moment already past
    // is clamped to 0 below, because a negative timeout makes poll() wait without limit.
    const auto left = std::chrono::ceil<milliseconds>(wakeAt - Clock::now());
    const int n =
        poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (n < 0) {
        // A signal decides nothing: run() checks cancel and deadline, then waits again.
        if (errno == EINTR)
            return std::nullopt;
        throw HttpError(std::string("poll failed: ") + std::strerror(errno));
    }
    // Checked before the sockets, so a cancel wins over a connection made in the same wake-up.
    if (fds.back().revents != 0 || canceller_.cancelled())
        throw RequestCancelled();
    for (std::size_t i = 0; i < polled.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        Attempt& a = *polled[i];
        int error = 0;
        socklen_t len = sizeof error;
        // Writable only says that connecting has ended; SO_ERROR tells whether it succeeded (0) or
        // why it failed.
        if (getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0)
            error = errno;
        // Sockets are looked at in attempt order, so of two that connected together the one tried
        // earlier wins.
        if (error == 0)
            return win(a);
        a.outcome = std::strerror(error);
        closeAttempt(a);
    }
    return std::nullopt;
}

void Race::failAll(bool timedOut) const {
    // An address literal is the one address tried: its name says it already.
    const bool literal = attempts_.size() == 1 && isAddressLiteral(resolverHost(host_));
    std::string message =
        timedOut ? "connecting to " + peerName_ + " took longer than " + durationText(timeout_)
                 : "cannot connect to " + peerName_;
    if (literal) {
        if (!timedOut)
            message += ": " + attempts_[0].outcome;
        throw HttpError(message);
    }
    if (attempts_.empty())
        throw HttpError(message + ": the name has no address");
    std::string separator = ": ";
    // Addresses never started are left out. A started one with no outcome was still pending when
    // time ran out.
    for (std::size_t i = 0; i < started_; ++i) {
        const Attempt& a = attempts_[i];
        message += separator + addressText(*a.address) + ": " +
                   (a.outcome.empty() ? std::string("no answer") : a.outcome);
        separator = "; ";
    }
    throw HttpError(message);
}

}  // namespace

PeerAddress PeerAddress::of(const addrinfo& address) {
    PeerAddress peer;
    // The cap keeps the copy within storage whatever length the list announces.
    peer.length = std::min<socklen_t>(address.ai_addrlen, sizeof peer.storage);
    std::memcpy(&peer.storage, address.ai_addr, peer.length);
    return peer;
}

// Compares field by field rather than as raw bytes, since IPv6 flow information or padding may
// differ for the same peer. Ports stay in network order on both sides, which equality does not
// mind. Families other than IPv4 and IPv6 never match.
bool PeerAddress::sameAs(const addrinfo& address) const {
    if (address.ai_addr == nullptr || address.ai_addr->sa_family != storage.ss_family)
        return false;
    if (storage.ss_family == AF_INET && address.ai_addrlen >= sizeof(sockaddr_in)) {
        const auto& mine = reinterpret_cast<const sockaddr_in&>(storage);
        const auto& theirs = *reinterpret_cast<const sockaddr_in*>(address.ai_addr);
        return mine.sin_port == theirs.sin_port && mine.sin_addr.s_addr == theirs.sin_addr.s_addr;
    }
    if (storage.ss_family == AF_INET6 && address.ai_addrlen >= sizeof(sockaddr_in6)) {
        const auto& mine = reinterpret_cast<const sockaddr_in6&>(storage);
        const auto& theirs = *reinterpret_cast<const sockaddr_in6*>(address.ai_addr);
        return mine.sin6_port == theirs.sin6_port && mine.sin6_scope_id == theirs.sin6_scope_id &&
               std::memcmp(&mine.sin6_addr, &theirs.sin6_addr, sizeof mine.sin6_addr) == 0;
    }
    return false;
}

// Families {6, 6, 4, 4} group into {0, 1} and {2, 3}, and the rounds take 0, 2, then 1, 3. With
// first = 3 the result is 3, 0, 2, 1.
std::vector<std::size_t> attemptOrder(const std::vector<int>& families,
                                      std::optional<std::size_t> first) {
    // The addresses of each family in the resolver's order, the families in
    // the order they first appear.
    std::vector<std::vector<std::size_t>> byFamily;
    std::vector<int> seen;
    for (std::size_t i = 0; i < families.size(); ++i) {
        const auto at = std::find(seen.begin(), seen.end(), families[i]);
        if (at == seen.end()) {
            seen.push_back(families[i]);
            byFamily.push_back({i});
        } else {
            byFamily[static_cast<std::size_t>(at - seen.begin())].push_back(i);
        }
    }
    std::vector<std::size_t> order;
    order.reserve(families.size());
    // Each round takes one index per family and passes over families that have run out, until
    // every index is placed.
    for (std::size_t round = 0; order.size() < families.size(); ++round) {
        for (const auto& family : byFamily) {
            if (round < family.size())
                order.push_back(family[round]);
        }
    }
    // An index out of range is ignored, which also covers an empty list.
    if (first && *first < order.size()) {
        const auto at = std::find(order.begin(), order.end(), *first);
        // Turns only the stretch up to the chosen index: it goes to the front, those before it
        // move back one place, and the rest stay.
        std::rotate(order.begin(), at, at + 1);
    }
    return order;
}

RaceWinner connectFirstAnswering(const addrinfo* addresses, const std::string& host,
                                 std::uint16_t port, milliseconds timeout,
                                 const Canceller& canceller, const PeerAddress* tryFirst) {
    Race race(addresses, host, port, timeout, canceller, tryFirst);
    return race.run();
}

}  // namespace zorivel::http

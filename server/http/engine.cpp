#include "server/http/engine.h"

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <latch>
#include <mutex>
#include <thread>

#include "server/http/serving_loop.h"

namespace zorivel::sayings::http {

namespace {

// How often each loop looks for passed deadlines; the time limits are
// whole seconds, so they are kept to within this.
constexpr auto kTick = std::chrono::milliseconds(100);
// When this many connections have closed since the most open at once, the
// heap gives the memory they held back to the system: glibc keeps freed
// memory in each thread's arena for reuse, so after a crowd or an attack the
// process would stay at its peak.
constexpr long kTrimAfterClosed = 512;
// How long after the last of those trims the heap is trimmed once more.
constexpr auto kTrimSettled = std::chrono::seconds(1);
// Access log lines a loop gathers at most before it writes them.
constexpr std::size_t kLogBatch = 32 * 1024;
// Connections a loop accepts at once, when they wait in the backlog, before
// it turns to its other work.
constexpr std::size_t kAcceptBatch = 32;
// How long a loop waits before accepting again when the process is out of
// descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// An IPv4 peer as its IPv4-mapped IPv6 address, so that one key serves both.
ClientAddress addressOf(const sockaddr_storage& peer) {
    ClientAddress key;
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        std::memcpy(key.bytes.data(), &v6.sin6_addr, key.bytes.size());
    } else if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        key.bytes[10] = 0xFF;
        key.bytes[11] = 0xFF;
        std::memcpy(key.bytes.data() + 12, &v4.sin_addr, 4);
    }
    return key;
}

// What the poller reports of a connection, from its accept to its close:
// input, room to write and the client's close, each once as it comes.
constexpr std::uint32_t kConnectionEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

// The kernel grows a process's table of descriptors by doubling it, and in a
// process of several threads each growth waits out an RCU grace period, tens
// of milliseconds, inside the accept that needed it: a crowd crossing 256,
// 512, 1024 ... connections would stall a loop each time, every request on
// it waiting. The table is grown once, at start, to what the caps may open.
void reserveDescriptors(int anyOpen, std::size_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    const rlim_t highest = std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur) - 1;
    const int probe = ::fcntl(anyOpen, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (probe >= 0) {
        ::close(probe);
    }
}

}  // namespace

unsigned servingThreads(unsigned setting) {
    if (setting != 0) {
        return setting;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 4;
    return static_cast<unsigned>(std::clamp(count, 1, 16));
}

struct Engine::Loops {
    Loops(const EngineSettings& s, Responder& r, AccessLog* log, TlsContext t)
        : settings(s), caps(s.caps), responder(r), accessLog(log), tls(std::move(t)) {}
    ~Loops() {
        stopTrimming();
        closeSharedListener();
    }
    void closeSharedListener() {
        if (sharedListener >= 0) {
            ::close(sharedListener);
            sharedListener = -1;
        }
    }

    const EngineSettings settings;
    ConnectionCaps caps;
    Responder& responder;
    AccessLog* accessLog;
    std::vector<std::unique_ptr<ServingLoop>> loops;
    int sharedListener = -1;  // the one socket all loops accept on, if so
    bool accepting = true;
    std::mutex tlsMutex;
    TlsContext tls;  // none: plain HTTP
    std::atomic<std::uint64_t> tlsGeneration{1};
    std::atomic<long> open{0};  // connections open now
    long peak = 0;              // the most open since the last trim; loop 0's
    // A trim once a crowd has gone: the last of it closes after the last
    // trim its closing asked for. Loop 0's.
    std::optional<Clock::time_point> settledTrim;

    // The heap's trim runs on a thread of its own: it walks every arena,
    // which would hold up the connections of the loop that asked.
    void askForTrim() {
        {
            const std::lock_guard lock(trimMutex);
            trimWanted = true;
        }
        trimCall.notify_one();
    }
    void trimWhenAsked() {
        std::unique_lock lock(trimMutex);
        for (;;) {
            trimCall.wait(lock, [this] { return trimWanted || stopping; });
            if (stopping) {
                return;
            }
            trimWanted = false;
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
    }
    void stopTrimming() {
        {
            const std::lock_guard lock(trimMutex);
            stopping = true;
        }
        trimCall.notify_one();
        if (trimmer.joinable()) {
            trimmer.join();
        }
    }
    std::mutex trimMutex;
    std::condition_variable trimCall;
    bool trimWanted = false;
    bool stopping = false;
    std::thread trimmer;
};

ServingLoop::ServingLoop(Engine::Loops& engine, unsigned index)
    : engine_(engine), index_(index), readRoom_(std::make_unique<char[]>(kReadRoom)) {
    tick();
}

ServingLoop::~ServingLoop() {
    closeListener();
    // The connections go first, one at a time, each while the loop that
    // counts them still stands.
    later_.clear();
    running_.clear();
    released_.clear();
    for (auto& connection : byId_) {
        std::shared_ptr<Connection>(std::move(connection)).reset();
    }
}

const EngineSettings& ServingLoop::settings() const {
    return engine_.settings;
}
ConnectionCaps& ServingLoop::caps() {
    return engine_.caps;
}
Responder& ServingLoop::responder() {
    return engine_.responder;
}
AccessLog* ServingLoop::accessLog() {
    return engine_.accessLog;
}

void ServingLoop::logLine(std::string_view client, std::string_view method, std::string_view target,
                          std::string_view version, unsigned status, std::uint64_t bytes) {
    AccessLog::format(logLines_, client, method, target, version, status, bytes);
    if (logLines_.size() >= kLogBatch) {
        flushLog();
    }
}

void ServingLoop::flushLog() {
    if (!logLines_.empty() && engine_.accessLog != nullptr) {
        engine_.accessLog->append(logLines_);
    }
    logLines_.clear();
}

void ServingLoop::listen(int fd, bool shared) {
    listenFd_ = fd;
    listenShared_ = shared;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !watchListener()) {
        throw EngineError(std::string("cannot take the listening socket: ") + std::strerror(errno));
    }
}

bool ServingLoop::watchListener() {
    // Level-triggered: connections left in the backlog after a batch are
    // reported again on the next turn. A socket every loop waits on wakes
    // one of them for a new connection, not all, as nginx's workers share
    // theirs: the connection goes to a loop that is waiting, so none queues
    // behind a busy one while another idles.
    return poller_.add(listenFd_, kListenKey, EPOLLIN | (listenShared_ ? EPOLLEXCLUSIVE : 0U));
}

void ServingLoop::start() {
    thread_ = std::thread([this] { run(); });
}

void ServingLoop::run() {
    onOwnThread_ = true;
    Clock::time_point nextTick = Clock::now() + kTick;
    while (!stopping_.load(std::memory_order_acquire)) {
        now_ = Clock::now();
        runInbox();
        int timeout = 0;
        if (later_.empty() && now_ < nextTick) {
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(nextTick - now_).count());
        }
        const std::size_t count = poller_.wait(ready_, timeout);
        now_ = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            dispatch(ready_[i]);
        }
        runLater();
        if (now_ >= nextTick) {
            tick();
            nextTick = now_ + kTick;
        }
        flushLog();
        released_.clear();
    }
}

void ServingLoop::dispatch(const epoll_event& event) {
    const std::uint64_t key = event.data.u64;
    if (key == EventPoller::kWakeKey) {
        return;  // what woke the loop is in its inbox
    }
    if (key == kListenKey) {
        acceptWaiting();
        return;
    }
    // A connection closed earlier in this turn may still have its event in
    // the batch: its place is empty, or another's under a new id.
    if (Connection* connection = find(key)) {
        connection->onEvents(event.events);
    }
}

std::size_t ServingLoop::placeOf(std::uint64_t id) {
    return static_cast<std::size_t>(id & 0xFFFF'FFFFU);
}

Connection* ServingLoop::find(std::uint64_t id) const {
    const std::size_t place = placeOf(id);
    Connection* connection = place < byId_.size() ? byId_[place].get() : nullptr;
    return connection != nullptr && connection->id() == id ? connection : nullptr;
}

void ServingLoop::runInbox() {
    inbox_.takeAll(fromInbox_);
    for (const auto& task : fromInbox_) {
        task();
    }
    fromInbox_.clear();
}

void ServingLoop::later(Connection& connection, Connection::Turn turn) {
    later_.emplace_back(connection.shared_from_this(), turn);
}

void ServingLoop::runLater() {
    // The turns asked for now run on the next pass, after the others' events.
    running_.swap(later_);
    for (const auto& [connection, turn] : running_) {
        connection->takeTurn(turn);
    }
    running_.clear();
}

void ServingLoop::release(Connection& connection) {
    if (find(connection.id()) == &connection) {
        released_.push_back(std::move(byId_[placeOf(connection.id())]));
    }
}

void ServingLoop::post(std::function<void()> task) {
    inbox_.post(std::move(task));
    poller_.wake();
}

void ServingLoop::stop() {
    stopping_.store(true, std::memory_order_release);
    poller_.wake();
}

void ServingLoop::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServingLoop::stopAccepting() {
    if (listenFd_ < 0) {
        return;
    }
    // The connections already in the backlog were made before the stop:
    // they are taken and answered, not reset by the close.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        adopt(fd, peer);
    }
    closeListener();
}

void ServingLoop::closeListener() {
    if (listenFd_ >= 0) {
        poller_.remove(listenFd_);
        if (!listenShared_) {
            ::close(listenFd_);
        }
        listenFd_ = -1;
    }
    acceptPausedUntil_.reset();
}

void ServingLoop::shed(std::uint64_t id) {
    post([this, id] {
        if (Connection* connection = find(id)) {
            const auto keep = connection->shared_from_this();
            keep->giveWay();
        }
    });
}

void ServingLoop::acceptWaiting() {
    // A burst of clients is taken a batch at a time: one accept a turn would
    // keep them waiting a turn of every connection served each; what is left
    // after a batch is reported again on the next turn.
    for (std::size_t taken = 0; taken < kAcceptBatch && listenFd_ >= 0; ++taken) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            adopt(fd, peer);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;  // the backlog is empty
        }
        if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO) {
            // Out of descriptors, or the kernel refuses for another reason:
            // the pending connections wait in the backlog a moment (while
            // others close) rather than the loop spin on the listener.
            poller_.remove(listenFd_);
            acceptPausedUntil_ = now_ + kAcceptPause;
            return;
        }
    }
}

void ServingLoop::adopt(int fd, const sockaddr_storage& peer) {
    const ClientAddress address = addressOf(peer);
    TlsSession tls;
    if (engine_.tls) {
        const std::uint64_t generation = engine_.tlsGeneration.load(std::memory_order_acquire);
        if (generation != tlsGeneration_) {
            const std::lock_guard lock(engine_.tlsMutex);
            tls_ = engine_.tls;
            tlsGeneration_ = engine_.tlsGeneration.load(std::memory_order_relaxed);
        }
        tls = newTlsSession(tls_.get(), fd);
        if (!tls) {
            ::close(fd);
            return;
        }
        // The handshake's flights go out as they are written.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    auto connection = std::allocate_shared<Connection>(PoolAllocator<Connection>(), *this, fd,
                                                       address, std::move(tls));
    if (!poller_.add(fd, connection->id(), kConnectionEvents)) {
        return;  // the connection closes its socket as it goes
    }
    byId_[placeOf(connection->id())] = connection;
    const bool admitted = caps().admit(*connection, address);
    connection->start(admitted);
}

std::uint64_t ServingLoop::nextId() {
    std::size_t place = byId_.size();
    for (; firstFreeWord_ < freePlaces_.size(); ++firstFreeWord_) {
        std::uint64_t& word = freePlaces_[firstFreeWord_];
        if (word != 0) {
            const int bit = std::countr_zero(word);
            word &= word - 1;
            place = firstFreeWord_ * 64 + static_cast<std::size_t>(bit);
            break;
        }
    }
    if (place == byId_.size()) {
        byId_.emplace_back();
        if (place % 64 == 0) {
            freePlaces_.push_back(0);
        }
    }
    return (std::uint64_t{++made_} << 32) | place;
}

void ServingLoop::detach(Connection& connection) {
    const std::size_t place = placeOf(connection.id());
    freePlaces_[place / 64] |= std::uint64_t{1} << (place % 64);
    firstFreeWord_ = std::min(firstFreeWord_, place / 64);
    unschedule(connection);
}

void ServingLoop::trimIds() {
    // The free places at the table's end go; once the table is far smaller
    // than its room (after a crowd), the room goes back to the heap.
    while (!byId_.empty()) {
        const std::size_t last = byId_.size() - 1;
        std::uint64_t& word = freePlaces_[last / 64];
        const std::uint64_t bit = std::uint64_t{1} << (last % 64);
        if ((word & bit) == 0) {
            break;
        }
        word &= ~bit;
        byId_.pop_back();
        if (last % 64 == 0) {
            freePlaces_.pop_back();
        }
    }
    firstFreeWord_ = std::min(firstFreeWord_, freePlaces_.size());
    if (byId_.capacity() > 2 * byId_.size() + 256) {
        byId_.shrink_to_fit();
        freePlaces_.shrink_to_fit();
    }
    constexpr std::size_t kKeptTurns = 256;
    if (later_.empty() && later_.capacity() > kKeptTurns) {
        decltype(later_)().swap(later_);
        decltype(running_)().swap(running_);
    }
}

void ServingLoop::schedule(Connection& connection, Clock::time_point due) {
    unschedule(connection);
    constexpr Clock::rep kStep = std::chrono::duration_cast<Clock::duration>(kTick).count();
    const Clock::rep since = (due - epoch_).count();
    // Never in a slot the wheel has passed: that would wait a whole turn.
    const std::int64_t tick =
        std::max<std::int64_t>(lastTick_ + 1, since <= 0 ? 0 : (since + kStep - 1) / kStep);
    Connection*& slot = wheel_[static_cast<std::size_t>(tick) % kWheelSlots];
    connection.dueTick = tick;
    connection.prevDue = nullptr;
    connection.nextDue = slot;
    if (slot != nullptr) {
        slot->prevDue = &connection;
    }
    slot = &connection;
}

void ServingLoop::unschedule(Connection& connection) {
    if (connection.dueTick < 0) {
        return;
    }
    Connection*& slot = wheel_[static_cast<std::size_t>(connection.dueTick) % kWheelSlots];
    (connection.prevDue != nullptr ? connection.prevDue->nextDue : slot) = connection.nextDue;
    if (connection.nextDue != nullptr) {
        connection.nextDue->prevDue = connection.prevDue;
    }
    connection.dueTick = -1;
    connection.nextDue = connection.prevDue = nullptr;
}

void ServingLoop::countOpen(bool more) {
    engine_.open.fetch_add(more ? 1 : -1, std::memory_order_relaxed);
}

void ServingLoop::trimAfterCrowds() {
    const long open = engine_.open.load(std::memory_order_relaxed);
    engine_.peak = std::max(engine_.peak, open);
    if (engine_.peak - open >= kTrimAfterClosed) {
        engine_.askForTrim();
        engine_.peak = open;
        engine_.settledTrim = now_ + kTrimSettled;
    } else if (engine_.settledTrim && now_ >= *engine_.settledTrim) {
        engine_.askForTrim();
        engine_.settledTrim.reset();
    }
}

void ServingLoop::tick() {
    if (index_ == 0) {
        trimAfterCrowds();
    }
    trimIds();
    if (onOwnThread_) {
        engine_.responder.tick();
    }
    const long long second = static_cast<long long>(std::time(nullptr));
    if (second != dateSecond_) {
        dateSecond_ = second;
        date_ = httpDate(second);
    }
    const Clock::time_point now = Clock::now();
    constexpr Clock::rep kStep = std::chrono::duration_cast<Clock::duration>(kTick).count();
    const std::int64_t current = (now - epoch_).count() / kStep;
    // The slots of every tick since the last turn, each once at most.
    const std::int64_t from =
        std::max<std::int64_t>(lastTick_ + 1, current - std::int64_t{kWheelSlots} + 1);
    std::vector<std::shared_ptr<Connection>> due;
    for (std::int64_t tick = from; tick <= current; ++tick) {
        for (Connection* connection = wheel_[static_cast<std::size_t>(tick) % kWheelSlots];
             connection != nullptr; connection = connection->nextDue) {
            if (connection->dueTick <= current) {
                due.push_back(connection->shared_from_this());
            }
        }
    }
    lastTick_ = std::max(lastTick_, current);
    for (const auto& connection : due) {
        unschedule(*connection);
        connection->checkDeadline(now);
    }
    if (acceptPausedUntil_ && now >= *acceptPausedUntil_ && listenFd_ >= 0) {
        acceptPausedUntil_.reset();
        watchListener();
    }
}

Engine::Engine(std::vector<int> listenFds, const EngineSettings& settings, Responder& responder,
               AccessLog* accessLog, TlsContext tls)
    : loops_(std::make_unique<Loops>(settings, responder, accessLog, std::move(tls))) {
    const unsigned threads = servingThreads(settings.threads);
    if (!listenFds.empty()) {
        // Room for every connection the caps admit, and for those closing.
        reserveDescriptors(listenFds.front(), settings.caps.total + settings.caps.total / 4 + 64);
    }
    for (unsigned i = 0; i < threads; ++i) {
        loops_->loops.push_back(std::make_unique<ServingLoop>(*loops_, i));
    }
    if (listenFds.size() == threads && threads > 1) {
        for (unsigned i = 0; i < threads; ++i) {
            loops_->loops[i]->listen(listenFds[i], false);
        }
    } else if (listenFds.size() == 1) {
        loops_->sharedListener = listenFds[0];
        for (const auto& loop : loops_->loops) {
            loop->listen(listenFds[0], true);
        }
    } else {
        throw EngineError("one listening socket, or one per serving thread, is needed");
    }
    loops_->trimmer = std::thread([loops = loops_.get()] { loops->trimWhenAsked(); });
    for (const auto& loop : loops_->loops) {
        loop->start();
    }
}

Engine::~Engine() {
    for (const auto& loop : loops_->loops) {
        loop->stop();
    }
    for (const auto& loop : loops_->loops) {
        loop->join();
    }
    // The loops' connections are destroyed with their loops, loop by loop,
    // while every loop still stands.
    loops_->loops.clear();
}

void Engine::stopAccepting() {
    if (!loops_->accepting) {
        return;
    }
    loops_->accepting = false;
    std::latch done(static_cast<std::ptrdiff_t>(loops_->loops.size()));
    for (const auto& loop : loops_->loops) {
        loop->post([&loop, &done] {
            loop->stopAccepting();
            done.count_down();
        });
    }
    done.wait();
    loops_->closeSharedListener();
}

void Engine::replaceTls(TlsContext tls) {
    if (!loops_->tls || !tls) {
        return;
    }
    const std::lock_guard lock(loops_->tlsMutex);
    loops_->tls = std::move(tls);
    loops_->tlsGeneration.fetch_add(1, std::memory_order_release);
}

bool Engine::waitForAnswers(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        long busy = 0;
        for (const auto& loop : loops_->loops) {
            busy += loop->busy();
        }
        if (busy <= 0) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace zorivel::sayings::http

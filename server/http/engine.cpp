#include "server/http/engine.h"

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <ctime>
#include <latch>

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
// Access log lines a loop gathers at most before it writes them.
constexpr std::size_t kLogBatch = 32 * 1024;
// Connections a loop accepts at once, when they wait in the backlog, before
// it turns to its other work.
constexpr std::size_t kAcceptBatch = 32;
// How long a loop waits before accepting again when the process is out of
// descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

ClientAddress addressOf(const tcp::endpoint& endpoint) {
    ClientAddress key;
    const auto address = endpoint.address();
    if (address.is_v6()) {
        const auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    } else {
        const auto bytes = address.to_v4().to_bytes();
        key.bytes[10] = 0xFF;
        key.bytes[11] = 0xFF;
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin() + 12);
    }
    return key;
}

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

tcp protocolOf(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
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
    ~Loops() { stopTrimming(); }

    const EngineSettings settings;
    ConnectionCaps caps;
    Responder& responder;
    AccessLog* accessLog;
    std::vector<std::unique_ptr<ServingLoop>> loops;
    bool accepting = true;
    std::mutex tlsMutex;
    TlsContext tls;  // none: plain HTTP
    std::atomic<std::uint64_t> tlsGeneration{1};
    std::atomic<long> open{0};  // connections open now
    long peak = 0;              // the most open since the last trim; loop 0's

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

ServingLoop::~ServingLoop() = default;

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

void ServingLoop::logLine(std::string_view client, std::string_view method,
                          std::string_view target, std::string_view version, unsigned status,
                          std::uint64_t bytes) {
    if (logLines_.empty()) {
        boost::asio::post(context_, [this] { flushLog(); });
    }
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

void ServingLoop::listen(int fd, std::vector<ServingLoop*> dealTo) {
    acceptor_.emplace(context_);
    boost::system::error_code error;
    acceptor_->assign(protocolOf(fd), fd, error);
    if (error) {
        throw EngineError("cannot take the listening socket: " + error.message());
    }
    acceptor_->non_blocking(true, error);
    dealTo_ = std::move(dealTo);
    acceptNext();
}

void ServingLoop::start() {
    thread_ = std::thread([this] {
        onOwnThread_ = true;
        context_.run();
        flushLog();  // the lines of the last turn, whose flush did not run
    });
}

void ServingLoop::stop() {
    context_.stop();
}

void ServingLoop::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServingLoop::stopAccepting() {
    acceptPause_.cancel();
    if (!acceptor_) {
        return;
    }
    // The connections already in the backlog were made before the stop:
    // they are taken and answered, not reset by the close.
    for (;;) {
        boost::system::error_code error;
        ServingLoop& target = *dealTo_[dealt_++ % dealTo_.size()];
        Socket socket = acceptor_->accept(target.context(), peer_, error);
        if (error) {
            break;
        }
        deal(target, std::move(socket));
    }
    boost::system::error_code ignored;
    acceptor_->close(ignored);
}

void ServingLoop::deal(ServingLoop& target, Socket socket) {
    if (&target == this) {
        adopt(std::move(socket), peer_);
    } else {
        boost::asio::post(target.context(),
                          [&target, s = std::move(socket), peer = peer_]() mutable {
                              target.adopt(std::move(s), peer);
                          });
    }
}

void ServingLoop::shed(std::uint64_t id) {
    boost::asio::post(context_, [this, id] {
        const auto place = static_cast<std::size_t>(id & 0xFFFF'FFFFU);
        if (place < byId_.size() && generations_[place] == id >> 32 &&
            byId_[place] != nullptr) {
            const auto keep = byId_[place]->shared_from_this();
            keep->giveWay();
        }
    });
}

void ServingLoop::acceptNext() {
    ServingLoop& target = *dealTo_[dealt_++ % dealTo_.size()];
    acceptor_->async_accept(
        target.context(), peer_,
        [this, &target](const boost::system::error_code& error, Socket socket) {
            if (!error) {
                // Taken even when the stop has closed the acceptor since: the
                // connection was accepted before it.
                deal(target, std::move(socket));
            }
            if (error == boost::asio::error::operation_aborted || !acceptor_->is_open()) {
                return;
            }
            boost::system::error_code more;
            if (!error) {
                more = acceptWaiting();
            }
            const boost::system::error_code& failed = error ? error : more;
            if (failed == boost::asio::error::no_descriptors ||
                failed == boost::asio::error::no_buffer_space ||
                failed == boost::asio::error::no_memory || failed.value() == ENFILE) {
                // Out of descriptors: the pending connection waits in the
                // backlog while others close.
                acceptPause_.expires_after(kAcceptPause);
                acceptPause_.async_wait([this](auto cancelled) {
                    if (!cancelled) {
                        acceptNext();
                    }
                });
                return;
            }
            acceptNext();
        });
}

boost::system::error_code ServingLoop::acceptWaiting() {
    // Each accept through the loop's queue would wait for a whole turn of
    // every connection already served: a burst of clients would wait
    // hundreds of turns in the backlog. Up to a batch is taken at once.
    for (std::size_t taken = 0; taken < kAcceptBatch; ++taken) {
        boost::system::error_code error;
        ServingLoop& target = *dealTo_[dealt_ % dealTo_.size()];
        Socket socket = acceptor_->accept(target.context(), peer_, error);
        if (error) {
            return error == boost::asio::error::would_block ||
                           error == boost::asio::error::try_again
                       ? boost::system::error_code()
                       : error;
        }
        ++dealt_;
        deal(target, std::move(socket));
    }
    return {};
}

void ServingLoop::adopt(Socket socket, const tcp::endpoint& peer) {
    boost::system::error_code error;
    socket.non_blocking(true, error);
    if (error) {
        return;
    }
    const ClientAddress address = addressOf(peer);
    TlsSession tls;
    if (engine_.tls) {
        const std::uint64_t generation = engine_.tlsGeneration.load(std::memory_order_acquire);
        if (generation != tlsGeneration_) {
            const std::lock_guard lock(engine_.tlsMutex);
            tls_ = engine_.tls;
            tlsGeneration_ = engine_.tlsGeneration.load(std::memory_order_relaxed);
        }
        tls = newTlsSession(tls_.get(), socket.native_handle());
        if (!tls) {
            return;
        }
        // The handshake's flights go out as they are written.
        socket.set_option(tcp::no_delay(true), error);
    }
    auto connection = std::allocate_shared<Connection>(PoolAllocator<Connection>(), *this,
                                                       std::move(socket), address, std::move(tls));
    const bool admitted = caps().admit(*connection, address);
    connection->start(admitted);
}

std::uint64_t ServingLoop::nextId() {
    std::uint32_t place = 0;
    if (freeIds_.empty()) {
        place = static_cast<std::uint32_t>(byId_.size());
        byId_.push_back(nullptr);
        generations_.push_back(0);
    } else {
        place = freeIds_.back();
        freeIds_.pop_back();
    }
    return (std::uint64_t{generations_[place]} << 32) | place;
}

void ServingLoop::attach(Connection& connection) {
    byId_[static_cast<std::size_t>(connection.id() & 0xFFFF'FFFFU)] = &connection;
}

void ServingLoop::detach(Connection& connection) {
    const auto place = static_cast<std::uint32_t>(connection.id() & 0xFFFF'FFFFU);
    byId_[place] = nullptr;
    ++generations_[place];
    freeIds_.push_back(place);
    unschedule(connection);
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
    }
}

void ServingLoop::tick() {
    if (index_ == 0) {
        trimAfterCrowds();
    }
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
    ticker_.expires_after(kTick);
    ticker_.async_wait([this](auto error) {
        if (!error) {
            tick();
        }
    });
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
    std::vector<ServingLoop*> all;
    for (const auto& loop : loops_->loops) {
        all.push_back(loop.get());
    }
    if (listenFds.size() == threads) {
        for (unsigned i = 0; i < threads; ++i) {
            loops_->loops[i]->listen(listenFds[i], {all[i]});
        }
    } else if (listenFds.size() == 1) {
        loops_->loops[0]->listen(listenFds[0], all);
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
    // The loops' connections are destroyed with their contexts, loop by
    // loop, while every loop still stands.
    loops_->loops.clear();
}

void Engine::stopAccepting() {
    if (!loops_->accepting) {
        return;
    }
    loops_->accepting = false;
    std::latch done(static_cast<std::ptrdiff_t>(loops_->loops.size()));
    for (const auto& loop : loops_->loops) {
        boost::asio::post(loop->context(), [&loop, &done] {
            loop->stopAccepting();
            done.count_down();
        });
    }
    done.wait();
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

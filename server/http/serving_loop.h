#pragma once

// The engine's insides, shared by engine.cpp and connection.cpp only.

#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http/block_pool.h"
#include "server/http/engine.h"
#include "server/http/event_poller.h"
#include "server/http/loop_inbox.h"
#include "server/http/page_allocator.h"

namespace zorivel::sayings::http {

using Clock = std::chrono::steady_clock;

class ServingLoop;

// Bytes a connection holds between turns, from the block pool as the
// connection itself, so that they too go back to the system after a crowd.
using PooledString = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;

// What a connection holds between turns: received bytes not yet taken in
// (part of a request) and answers the socket did not take at once. Made
// only while either is needed, so that an idle connection holds one null
// pointer rather than two empty strings.
class PendingBytes {
public:
    PooledString& in() { return held().in; }
    PooledString& out() { return held().out; }
    bool noInput() const { return held_ == nullptr || held_->in.empty(); }
    // Frees the bytes of one side; when the other holds none either, the
    // whole goes back to the pool.
    void releaseIn();
    void releaseOut();

private:
    struct Held {
        PooledString in;
        PooledString out;
    };
    struct Deleter {
        void operator()(Held* held) const;
    };
    Held& held();
    std::unique_ptr<Held, Deleter> held_;
};

// One client connection, owned by its loop until it closes (and for a
// moment by whoever acts on it), living on the loop's thread. Its socket is
// registered with the loop's poller once, for input and output edges both.
class Connection final : public ConnectionCaps::Member,
                         public std::enable_shared_from_this<Connection> {
public:
    // What the connection goes on with on the loop's next turn, when it
    // gives way to the others rather than finish at once.
    enum class Turn {
        Read,   // reading on, after a turn's reads of full buffers
        Take,   // taking in requests the answer backlog held back
        Drain,  // dropping what a closing connection's client still sends
    };

    // fd: the connected socket, non-blocking, owned from here on; tls: the
    // connection's TLS session on it; none for HTTP.
    Connection(ServingLoop& loop, int fd, const ClientAddress& address, TlsSession tls);
    ~Connection();

    // Begins reading, or, when the caps had no room, answers 503 and closes.
    void start(bool admitted);
    // The poller reported these events of the socket.
    void onEvents(std::uint32_t events);
    void takeTurn(Turn turn);
    // Ends the connection if its current deadline has passed; else puts it
    // back in the loop's wheel at that deadline.
    void checkDeadline(Clock::time_point now);

    // The caps no longer count the connection: it closes, answering 503 to
    // a request under way or waiting in the socket.
    void giveWay();

    // Its place in the loop's deadline wheel: the tick it is due at (-1:
    // none) and its neighbours in that tick's slot.
    std::int64_t dueTick = -1;
    Connection* nextDue = nullptr;
    Connection* prevDue = nullptr;

private:
    enum class State { Idle, Reading, Writing, Lingering, Closed };

    // PlainHttp: a plain HTTP request came where the TLS handshake should.
    enum class Io { Done, WouldBlock, WantWrite, Ended, PlainHttp };

    // Why a request is refused; its status and page follow from this in one
    // place, refuse().
    enum class Refusal {
        Unreadable,  // the reader refused what was sent, with its status
        PlainHttp,   // plain HTTP where the TLS handshake should be
        TooSlow,     // the request did not arrive within its time
        Shed,        // the caps need the room
    };
    // How the connection ends once the answers queued are written. It only
    // moves down the list (endWith): a refusal outweighs an answer's close,
    // the client's own close outweighs both.
    enum class Ending {
        None,          // kept for the next request
        AfterAnswer,   // an answer said Connection: close
        AfterRefusal,  // refused: what the client still sends is read and dropped
        PeerClosed,    // the client closed its sending side: close at once
    };
    Io receive(char* into, std::size_t room, std::size_t& got);
    Io send(const char* from, std::size_t size, std::size_t& sent);
    // What the socket holds unread; 0 when the kernel cannot say.
    std::size_t unreadInSocket() const;
    void onReadable();
    std::size_t take(std::string_view bytes, std::string& out);
    void answer(const Request& request, std::string& out);
    void refuse(Refusal why, std::string& out);
    void refuseNow(Refusal why);
    void endWith(Ending ending);
    void flush(std::string& out);
    void onWritable();
    void afterWriting();
    void linger();
    void drainLingering();
    void closeNow();
    void enter(State state);
    // When the current state's time is up, by the limits.
    Clock::time_point deadline() const;
    void reschedule();
    void log(unsigned status, std::uint64_t bytes);
    bool requestWaiting();

    ServingLoop& loop_;
    int fd_;  // -1 once closed
    const ClientAddress address_;
    TlsSession tls_;
    RequestReader reader_;
    State state_ = State::Idle;
    bool busy_ = false;  // counted among the requests under way
    // No answer yet: counted as under way too, so that a stop waits (within
    // its grace) for the first request of a connection just accepted, or
    // for its TLS handshake, rather than dropping it unanswered.
    bool fresh_ = true;
    // Fresh, and silent for the head's time since the accept: no request is
    // on its way any more, so the caps may take it as idle.
    bool silent_ = false;
    Ending ending_ = Ending::None;
    bool noDelay_ = false;         // answers go out without Nagle's wait
    bool readWantsWrite_ = false;  // TLS must write before it can read on: waits for room
    bool moreToTake_ = false;      // pendingIn_ may hold whole requests not yet answered
    bool drained_ = false;         // the last read found the socket empty
    bool peerClosing_ = false;     // the poller told of the client's close, maybe unread
    Clock::time_point idleSince_;
    Clock::time_point since_;  // when the current state's clock started
    PendingBytes pending_;
};

// One serving thread: its event loop, its listening socket, its connections
// and their deadlines.
class ServingLoop final : public ConnectionCaps::Shedder {
public:
    ServingLoop(Engine::Loops& engine, unsigned index);
    ~ServingLoop();

    // Takes new connections from fd: a socket of its own, which it closes,
    // or (shared) one that every loop waits on, the kernel waking one of
    // those waiting, and that the engine closes.
    void listen(int fd, bool shared);
    void start();
    void stopAccepting();  // on this loop's thread
    void stop();           // from any thread; then join()
    void join();
    // From any thread: the task runs on the loop's thread, between turns.
    void post(std::function<void()> task);

    // A connection accepted, for this loop to serve: fd is its own from here.
    void adopt(int fd, const sockaddr_storage& peer);
    // The connection goes on with `turn` on the loop's next turn.
    void later(Connection& connection, Connection::Turn turn);
    // A connection that closed: the loop lets it go once the turn is over,
    // when nothing of it is running any more.
    void release(Connection& connection);
    // A new connection's id among this loop's: a place in the loop's table
    // of connections, the lowest free, and the loop's count of connections
    // made, so that an id outlives its connection harmlessly.
    std::uint64_t nextId();
    // The connection waits in the deadline wheel until the tick after
    // `due`; unschedule takes it out.
    void schedule(Connection& connection, Clock::time_point due);
    void unschedule(Connection& connection);
    void detach(Connection& connection);
    void countBusy(bool more) { busy_.fetch_add(more ? 1 : -1, std::memory_order_relaxed); }
    long busy() const { return busy_.load(std::memory_order_relaxed); }
    void countOpen(bool more);

    const EngineSettings& settings() const;
    ConnectionCaps& caps();
    Responder& responder();
    AccessLog* accessLog();
    // One access log line; the loop's lines go to the file together at the
    // end of the turn, in one write and with no lock.
    void logLine(std::string_view client, std::string_view method, std::string_view target,
                 std::string_view version, unsigned status, std::uint64_t bytes);
    void flushLog();
    // From any thread: the connection of this id, if it is still open,
    // gives way on this loop's thread.
    void shed(std::uint64_t id) override;

    // Room for one read, and for the answers it brings, shared by the
    // loop's connections one at a time.
    char* readRoomData() { return readRoom_.get(); }
    std::string& answerRoom() { return answerRoom_; }
    const std::string& date() const { return date_; }
    // The time the loop's wait last returned: a turn's work takes
    // microseconds, and the limits are whole seconds.
    Clock::time_point now() const { return now_; }

    static constexpr std::size_t kReadRoom = 16 * 1024;

private:
    void run();
    void dispatch(const epoll_event& event);
    void runInbox();
    // The open connection of this id, if it is still open.
    Connection* find(std::uint64_t id) const;
    static std::size_t placeOf(std::uint64_t id);
    void runLater();
    // Accepts what waits in the backlog, a batch at most; on running out of
    // descriptors, stops listening until a tick after kAcceptPause.
    void acceptWaiting();
    bool watchListener();
    void closeListener();
    void tick();
    void trimAfterCrowds();

    // The poller's key of the listening socket; connections' keys are ids.
    static constexpr std::uint64_t kListenKey = EventPoller::kWakeKey - 1;

    Engine::Loops& engine_;
    const unsigned index_;
    // The deadline wheel: each connection waits in the slot of the tick its
    // deadline falls in, so that a tick looks only at the connections due
    // then (and, once a turn of the wheel, at those due turns later), not
    // at every idle one.
    static constexpr std::size_t kWheelSlots = 1024;
    std::vector<Connection*> wheel_ = std::vector<Connection*>(kWheelSlots);
    const Clock::time_point epoch_ = Clock::now();
    std::int64_t lastTick_ = 0;  // the last tick the wheel was turned to
    // The open connections by their ids' places, owned here until they
    // close. Freed places are used again lowest first, so that after a
    // crowd the table's free end can be given back (trimIds).
    std::vector<std::shared_ptr<Connection>, PageAllocator<std::shared_ptr<Connection>>> byId_;
    // A bit for each place of byId_: free.
    std::vector<std::uint64_t, PageAllocator<std::uint64_t>> freePlaces_;
    std::size_t firstFreeWord_ = 0;  // no free place in the words before
    std::uint32_t made_ = 0;         // connections made, the ids' upper half
    void trimIds();
    bool onOwnThread_ = false;  // set by the loop's thread as it starts
    alignas(64) std::atomic<long> busy_{0};
    std::unique_ptr<char[]> readRoom_;
    std::string answerRoom_;
    std::string logLines_;  // access log lines not yet written
    std::string date_;
    long long dateSecond_ = 0;
    TlsContext tls_;  // this loop's copy of the engine's, taken again when replaced
    std::uint64_t tlsGeneration_ = 0;
    int listenFd_ = -1;
    bool listenShared_ = false;
    // When the listener, paused for want of descriptors, listens again.
    std::optional<Clock::time_point> acceptPausedUntil_;
    // Connections going on at the next turn, and those closed in this one.
    std::vector<std::pair<std::shared_ptr<Connection>, Connection::Turn>> later_, running_;
    std::vector<std::shared_ptr<Connection>> released_;
    LoopInbox inbox_;
    LoopInbox::Tasks fromInbox_;
    EventPoller poller_;
    std::array<epoll_event, 256> ready_{};
    Clock::time_point now_ = Clock::now();
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zorivel::sayings::http

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "server/http/serving_loop.h"

namespace zorivel::sayings::http {

namespace {

// How much answer one connection queues before it stops taking in the
// requests a client pipelines, until the socket has taken it.
constexpr std::size_t kAnswerBacklog = 64 * 1024;
// How long a closing connection keeps reading what the client still sends,
// so that the close is not a reset that destroys the answer unread.
constexpr auto kLingering = std::chrono::seconds(2);
// Full reads on one connection before the loop turns to the others.
constexpr int kReadsPerTurn = 4;
// What a client that speaks plain HTTP to the HTTPS port is told.
constexpr std::string_view kWantsHttps = "This port wants HTTPS: plain HTTP was sent to it";

void setNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

std::string addressText(const ClientAddress& address) {
    char text[INET6_ADDRSTRLEN] = "-";
    const auto& b = address.bytes;
    const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) &&
                        b[10] == 0xFF && b[11] == 0xFF;
    if (mapped) {
        ::inet_ntop(AF_INET, b.data() + 12, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET6, b.data(), text, sizeof text);
    }
    return text;
}

}  // namespace

PendingBytes::Held& PendingBytes::held() {
    if (held_ == nullptr) {
        held_.reset(new (poolAllocate(sizeof(Held))) Held);
    }
    return *held_;
}

void PendingBytes::Deleter::operator()(Held* held) const {
    held->~Held();
    poolDeallocate(held, sizeof(Held));
}

void PendingBytes::releaseIn() {
    if (held_ != nullptr) {
        PooledString().swap(held_->in);
        if (held_->out.empty()) {
            held_.reset();
        }
    }
}

void PendingBytes::releaseOut() {
    if (held_ != nullptr) {
        PooledString().swap(held_->out);
        if (held_->in.empty()) {
            held_.reset();
        }
    }
}

Connection::Connection(ServingLoop& loop, int fd, const ClientAddress& address, TlsSession tls)
    : Member(loop, loop.nextId(), fd),
      loop_(loop),
      fd_(fd),
      address_(address),
      tls_(std::move(tls)),
      reader_(loop.settings().reader),
      idleSince_(loop.now()),
      since_(idleSince_) {
    // Not idle to the caps until its first answer: its request may be on
    // the way still, and closing it would drop that unanswered.
    setIdle(false, 0);
    noDelay_ = tls_ != nullptr;  // set when the TLS session was made
    loop_.countOpen(true);
    busy_ = true;
    loop_.countBusy(true);
    reschedule();
}

Connection::~Connection() {
    loop_.caps().leave(*this);
    if (busy_) {
        loop_.countBusy(false);
    }
    loop_.detach(*this);
    loop_.countOpen(false);
    if (fd_ >= 0) {
        ::close(fd_);  // the loop let go of a connection still open: it stops
    }
}

void Connection::start(bool admitted) {
    if (!admitted) {
        refuseNow(Refusal::Shed);
        return;
    }
    // Nothing is read yet: the poller reports the new socket at once, with
    // the bytes that have come by then, so a read now would often find
    // nothing and cost a system call.
}

void Connection::onEvents(std::uint32_t events) {
    const bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
    const bool writable = failed || (events & EPOLLOUT) != 0;
    const bool readable = failed || (events & (EPOLLIN | EPOLLRDHUP)) != 0;
    // The client's close comes as one edge with the bytes before it: a
    // short read of those bytes leaves the close unread, and no edge will
    // tell of it again.
    peerClosing_ = peerClosing_ || failed || (events & EPOLLRDHUP) != 0;
    if (state_ == State::Writing) {
        // Input that comes while an answer waits is read once it is out: the
        // poller reports each edge once.
        drained_ = drained_ && !readable;
        if (writable) {
            onWritable();
        }
    } else if (readWantsWrite_) {
        if (writable) {
            readWantsWrite_ = false;
            onReadable();
        }
    } else if (moreToTake_ && state_ == State::Reading) {
        // Requests are held back until the answers before them are out; the
        // turn that takes them in reads on after.
        drained_ = drained_ && !readable;
    } else if (readable) {
        onReadable();
    }
}

void Connection::takeTurn(Turn turn) {
    switch (turn) {
        case Turn::Read:
            onReadable();
            break;
        case Turn::Take: {
            if (state_ != State::Reading) {
                return;
            }
            std::string& out = loop_.answerRoom();
            out.clear();
            PooledString& in = pending_.in();
            in.erase(0, take(std::string_view(in), out));
            flush(out);
            break;
        }
        case Turn::Drain:
            if (state_ == State::Lingering) {
                drainLingering();
            }
            break;
    }
}

void Connection::enter(State state) {
    state_ = state;
    since_ = loop_.now();
    const bool busy =
        state == State::Reading || state == State::Writing || (state == State::Idle && fresh_);
    if (busy != busy_) {
        busy_ = busy;
        loop_.countBusy(busy);
    }
    setIdle(state == State::Idle && (!fresh_ || silent_), since_.time_since_epoch().count() + 1);
    reschedule();
}

Clock::time_point Connection::deadline() const {
    const EngineSettings& settings = loop_.settings();
    switch (state_) {
        case State::Idle:
            // The TLS handshake counts in the head's limit from the accept:
            // a client that never finishes it holds a socket no longer than
            // one that never finishes its request.
            if ((tls_ && !SSL_is_init_finished(tls_.get())) || (fresh_ && !silent_)) {
                return idleSince_ + std::min(settings.head, settings.idle);
            }
            return idleSince_ + settings.idle;
        case State::Reading:
            return std::min(since_ + settings.head, idleSince_ + settings.idle);
        case State::Writing:
            return since_ + settings.idle;
        case State::Lingering:
            return since_ + kLingering;
        case State::Closed:
            break;
    }
    return Clock::time_point::max();
}

void Connection::reschedule() {
    if (state_ == State::Closed) {
        loop_.unschedule(*this);
    } else {
        loop_.schedule(*this, deadline());
    }
}

void Connection::checkDeadline(Clock::time_point now) {
    const bool handshaking = tls_ && !SSL_is_init_finished(tls_.get());
    if (state_ == State::Idle && fresh_ && !silent_ && !handshaking &&
        now - idleSince_ >= loop_.settings().head) {
        // Nothing since the accept for the head's time: no longer a
        // request on its way, but a socket held; the caps may take it.
        silent_ = true;
        setIdle(true, idleSince_.time_since_epoch().count() + 1);
    }
    if (now < deadline()) {
        reschedule();  // the clock was set again since it was scheduled
        return;
    }
    switch (state_) {
        case State::Reading:
            refuseNow(Refusal::TooSlow);
            break;
        case State::Idle:
        case State::Writing:
        case State::Lingering:
            closeNow();
            break;
        case State::Closed:
            break;
    }
}

void Connection::giveWay() {
    switch (state_) {
        case State::Idle:
            // A request may have come since the caps looked at the socket.
            if (requestWaiting()) {
                refuseNow(Refusal::Shed);
            } else {
                closeNow();
            }
            break;
        case State::Reading:
            refuseNow(Refusal::Shed);
            break;
        case State::Writing:
            endWith(Ending::AfterAnswer);
            break;
        case State::Lingering:
        case State::Closed:
            break;
    }
}

bool Connection::requestWaiting() {
    return unreadInSocket() > 0 || (tls_ && SSL_has_pending(tls_.get()) == 1);
}

std::size_t Connection::unreadInSocket() const {
    int waiting = 0;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0
               ? static_cast<std::size_t>(waiting)
               : 0;
}

Connection::Io Connection::receive(char* into, std::size_t room, std::size_t& got) {
    got = 0;
    if (tls_ == nullptr) {
        ssize_t read = 0;
        do {
            read = ::recv(fd_, into, room, 0);
        } while (read < 0 && errno == EINTR);
        if (read > 0) {
            got = static_cast<std::size_t>(read);
            return Io::Done;
        }
        return read < 0 && wouldBlock(errno) ? Io::WouldBlock : Io::Ended;
    }
    if (SSL_read_ex(tls_.get(), into, room, &got) == 1) {
        return Io::Done;
    }
    const int why = SSL_get_error(tls_.get(), 0);
    // OpenSSL knows a plain request line where a ClientHello should be.
    const int reason = ERR_GET_REASON(ERR_peek_error());
    const bool plainHttp = why == SSL_ERROR_SSL && !SSL_is_init_finished(tls_.get()) &&
                           (reason == SSL_R_HTTP_REQUEST || reason == SSL_R_HTTPS_PROXY_REQUEST);
    ERR_clear_error();
    return plainHttp                     ? Io::PlainHttp
           : why == SSL_ERROR_WANT_READ  ? Io::WouldBlock
           : why == SSL_ERROR_WANT_WRITE ? Io::WantWrite
                                         : Io::Ended;
}

Connection::Io Connection::send(const char* from, std::size_t size, std::size_t& sent) {
    sent = 0;
    if (tls_ == nullptr) {
        ssize_t put = 0;
        do {
            put = ::send(fd_, from, size, MSG_NOSIGNAL);
        } while (put < 0 && errno == EINTR);
        if (put >= 0) {
            sent = static_cast<std::size_t>(put);
            return Io::Done;
        }
        return wouldBlock(errno) ? Io::WouldBlock : Io::Ended;
    }
    if (SSL_write_ex(tls_.get(), from, size, &sent) == 1) {
        return Io::Done;
    }
    const int why = SSL_get_error(tls_.get(), 0);
    ERR_clear_error();
    return why == SSL_ERROR_WANT_WRITE ? Io::WouldBlock : Io::Ended;
}

void Connection::onReadable() {
    if (state_ == State::Lingering) {
        drainLingering();
        return;
    }
    if (state_ == State::Closed || state_ == State::Writing) {
        return;
    }
    std::string& out = loop_.answerRoom();
    out.clear();
    drained_ = false;
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        std::size_t got = 0;
        const Io io = receive(loop_.readRoomData(), ServingLoop::kReadRoom, got);
        if (io == Io::WouldBlock || io == Io::WantWrite) {
            // TLS may need to write (its handshake) before it reads on.
            readWantsWrite_ = io == Io::WantWrite;
            drained_ = true;
            break;
        }
        if (io == Io::PlainHttp) {
            // Told so in plain HTTP, the one thing such a client can read;
            // the rest of its request is read and dropped by the lingering.
            tls_.reset();
            refuse(Refusal::PlainHttp, out);
            break;
        }
        if (io == Io::Ended) {
            // A client that half-closes gets the answers to its whole
            // requests, then the connection closes at once.
            endWith(Ending::PeerClosed);
            break;
        }
        if (state_ == State::Idle) {
            enter(State::Reading);
        }
        const std::string_view fresh(loop_.readRoomData(), got);
        if (pending_.noInput()) {
            const std::size_t used = take(fresh, out);
            if (used < fresh.size()) {
                pending_.in().assign(fresh.substr(used));
            }
        } else {
            PooledString& in = pending_.in();
            in.append(fresh);
            in.erase(0, take(std::string_view(in), out));
        }
        // A short read leaves the socket empty: the next bytes wake the loop
        // again. TLS may hold decrypted bytes of its own: read until it says.
        drained_ = tls_ == nullptr && got < ServingLoop::kReadRoom && !peerClosing_;
        if (drained_ || ending_ != Ending::None || moreToTake_) {
            break;
        }
    }
    flush(out);
}

std::size_t Connection::take(std::string_view bytes, std::string& out) {
    std::size_t used = 0;
    moreToTake_ = false;
    while (ending_ == Ending::None) {
        if (out.size() >= kAnswerBacklog) {
            moreToTake_ = used < bytes.size();
            break;
        }
        if (!reader_.midRequest()) {
            since_ = loop_.now();
        }
        const RequestReader::Step step = reader_.read(bytes.substr(used));
        used += step.used;
        if (step.event == RequestReader::Event::Request) {
            answer(reader_.request(), out);
        } else if (step.event == RequestReader::Event::Refused) {
            refuse(Refusal::Unreadable, out);
        } else {
            break;
        }
    }
    return used;
}

void Connection::answer(const Request& request, std::string& out) {
    Reply reply;
    loop_.responder().respond(request, reply);
    const bool close = !request.keepAlive;
    const ConnectionField field = close                           ? ConnectionField::Close
                                  : request.version == "HTTP/1.0" ? ConnectionField::KeepAlive
                                                                  : ConnectionField::None;
    if (!close && !noDelay_) {
        // A kept connection's answers go out at once, whatever came before
        // them; a connection closed after one answer never waits for that.
        setNoDelay(fd_);
        noDelay_ = true;
    }
    appendAnswer(out, reply, request.head, field, loop_.date());
    if (loop_.accessLog() != nullptr) {
        loop_.logLine(addressText(address_), request.method, request.target, request.version,
                      reply.status, request.head ? 0 : reply.body.size());
    }
    idleSince_ = loop_.now();
    fresh_ = false;
    if (close) {
        endWith(Ending::AfterAnswer);
    }
}

void Connection::refuse(Refusal why, std::string& out) {
    // The one place a refusal's status and page are chosen.
    unsigned status = 400;
    std::string_view text;  // the status's own
    switch (why) {
        case Refusal::Unreadable:
            status = reader_.refusal();
            break;
        case Refusal::PlainHttp:
            text = kWantsHttps;
            break;
        case Refusal::TooSlow:
            status = 408;
            break;
        case Refusal::Shed:
            status = 503;
            break;
    }
    const std::size_t bytes = appendRefusal(out, status, loop_.date(), text);
    fresh_ = false;
    const Request& request = reader_.request();
    if (loop_.accessLog() != nullptr && !request.method.empty()) {
        loop_.logLine(addressText(address_), request.method, request.target, request.version,
                      status, bytes);
    }
    endWith(Ending::AfterRefusal);
}

void Connection::refuseNow(Refusal why) {
    std::string& out = loop_.answerRoom();
    out.clear();
    refuse(why, out);
    flush(out);
}

void Connection::endWith(Ending ending) {
    ending_ = std::max(ending_, ending);
}

void Connection::flush(std::string& out) {
    std::size_t written = 0;
    while (written < out.size()) {
        std::size_t sent = 0;
        const Io io = send(out.data() + written, out.size() - written, sent);
        written += sent;
        if (io == Io::WouldBlock) {
            // The socket is full: the poller tells when it has room again.
            pending_.out().assign(out.data() + written, out.size() - written);
            enter(State::Writing);
            return;
        }
        if (io != Io::Done) {
            closeNow();
            return;
        }
    }
    afterWriting();
}

void Connection::onWritable() {
    if (state_ != State::Writing) {
        return;
    }
    // Whatever came while the answer waited is read before waiting again.
    drained_ = false;
    std::string& out = loop_.answerRoom();
    const PooledString& unsent = pending_.out();
    out.assign(unsent.data(), unsent.size());
    flush(out);
}

void Connection::afterWriting() {
    pending_.releaseOut();
    if (ending_ != Ending::None) {
        // After a refusal the client may still be sending what was refused;
        // after an answer that ends the connection, only what it has sent
        // already and not been read could turn the close into a reset.
        bool nothingUnread = pending_.noInput() && !reader_.midRequest();
        if (tls_ == nullptr) {
            nothingUnread = nothingUnread && drained_;
        } else if (nothingUnread) {
            // TLS stops reading once it has a request: ask what it read
            // ahead of it and what the socket holds.
            nothingUnread = SSL_has_pending(tls_.get()) == 0 && unreadInSocket() == 0;
        }
        if (ending_ == Ending::PeerClosed || (ending_ == Ending::AfterAnswer && nothingUnread)) {
            if (tls_ != nullptr && ending_ != Ending::PeerClosed) {
                SSL_shutdown(tls_.get());  // close_notify: the answer was not cut short
                ERR_clear_error();
            }
            closeNow();
        } else {
            linger();
        }
        return;
    }
    if (moreToTake_) {
        // Requests the backlog held back: taken in on the loop's next turn.
        enter(State::Reading);
        loop_.later(*this, Turn::Take);
        return;
    }
    if (reader_.midRequest() || !pending_.noInput()) {
        if (state_ != State::Reading) {
            enter(State::Reading);
        }
    } else {
        // Idle: nothing of the connection's own stays allocated but itself.
        pending_.releaseIn();
        reader_.release();
        enter(State::Idle);
    }
    // Else the socket was read empty (or TLS waits for room to write): the
    // poller reports what comes next.
    if (!readWantsWrite_ && !drained_) {
        loop_.later(*this, Turn::Read);
    }
}

void Connection::linger() {
    loop_.caps().leave(*this);
    reader_.release();
    pending_.releaseIn();
    enter(State::Lingering);
    if (tls_ != nullptr) {
        // close_notify, once; what the client sends after it is dropped
        // unread, below TLS.
        SSL_shutdown(tls_.get());
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_WR);
    drainLingering();
}

void Connection::drainLingering() {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        const ssize_t got = ::recv(fd_, loop_.readRoomData(), ServingLoop::kReadRoom, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && wouldBlock(errno)) {
            return;  // the poller reports what the client sends next
        }
        if (got <= 0) {
            closeNow();
            return;
        }
    }
    loop_.later(*this, Turn::Drain);
}

void Connection::closeNow() {
    if (state_ == State::Closed) {
        return;
    }
    enter(State::Closed);
    loop_.caps().leave(*this);
    ::close(fd_);  // and out of the poller with it
    fd_ = -1;
    loop_.release(*this);
    reader_.release();
    pending_.releaseIn();
    pending_.releaseOut();
}

}  // namespace zorivel::sayings::http

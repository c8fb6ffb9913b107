#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/post.hpp>

#include <algorithm>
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

Connection::Connection(ServingLoop& loop, Socket socket, const ClientAddress& address,
                       TlsSession tls)
    : Member(loop, loop.nextId(), socket.native_handle()),
      loop_(loop),
      socket_(std::move(socket)),
      address_(address),
      tls_(std::move(tls)),
      reader_(loop.settings().reader),
      idleSince_(loop.now()),
      since_(idleSince_) {
    // Not idle to the caps until its first answer: its request may be on
    // the way still, and closing it would drop that unanswered.
    setIdle(false, 0);
    noDelay_ = tls_ != nullptr;  // set when the TLS session was made
    loop_.attach(*this);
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
}

void Connection::start(bool admitted) {
    if (!admitted) {
        refuseNow(Refusal::Shed);
        return;
    }
    // The request has often come with the connection: read before waiting.
    onReadable();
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
    setIdle(state == State::Idle && (!fresh_ || silent_),
            since_.time_since_epoch().count() + 1);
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
    boost::system::error_code error;
    return socket_.available(error) > 0 || (tls_ && SSL_has_pending(tls_.get()) == 1);
}

void Connection::waitReadable() {
    socket_.async_wait(tcp::socket::wait_read, pooled([self = shared_from_this()](auto error) {
                           if (!error) {
                               self->onReadable();
                           }
                       }));
}

Connection::Io Connection::receive(char* into, std::size_t room, std::size_t& got) {
    got = 0;
    if (tls_ == nullptr) {
        boost::system::error_code error;
        got = socket_.read_some(boost::asio::buffer(into, room), error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            return Io::WouldBlock;
        }
        return error || got == 0 ? Io::Ended : Io::Done;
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
        boost::system::error_code error;
        sent = socket_.write_some(boost::asio::buffer(from, size), error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            return Io::WouldBlock;
        }
        return error ? Io::Ended : Io::Done;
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
        drained_ = tls_ == nullptr && got < ServingLoop::kReadRoom;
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
    const ConnectionField field = close                         ? ConnectionField::Close
                                  : request.version == "HTTP/1.0" ? ConnectionField::KeepAlive
                                                                  : ConnectionField::None;
    if (!close && !noDelay_) {
        // A kept connection's answers go out at once, whatever came before
        // them; a connection closed after one answer never waits for that.
        boost::system::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        noDelay_ = true;
    }
    appendAnswer(out, reply, request.head, field, loop_.date());
    if (loop_.accessLog() != nullptr) {
        loop_.logLine(addressText(address_), request.method, request.target,
                                 request.version, reply.status,
                                 request.head ? 0 : reply.body.size());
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
        loop_.logLine(addressText(address_), request.method, request.target,
                                 request.version, status, bytes);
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
            pending_.out().assign(out.data() + written, out.size() - written);
            enter(State::Writing);
            socket_.async_wait(tcp::socket::wait_write,
                               pooled([self = shared_from_this()](auto failed) {
                                   if (!failed) {
                                       self->onWritable();
                                   }
                               }));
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
            boost::system::error_code error;
            nothingUnread = SSL_has_pending(tls_.get()) == 0 && socket_.available(error) == 0 &&
                            !error;
        }
        if (ending_ == Ending::PeerClosed ||
            (ending_ == Ending::AfterAnswer && nothingUnread)) {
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
        boost::asio::post(socket_.get_executor(), pooled([self = shared_from_this()] {
                              if (self->state_ != State::Reading) {
                                  return;
                              }
                              std::string& out = self->loop_.answerRoom();
                              out.clear();
                              PooledString& in = self->pending_.in();
                              in.erase(0, self->take(std::string_view(in), out));
                              self->flush(out);
                          }));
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
    if (readWantsWrite_) {
        readWantsWrite_ = false;
        socket_.async_wait(tcp::socket::wait_write,
                           pooled([self = shared_from_this()](auto failed) {
                               if (!failed) {
                                   self->onReadable();
                               }
                           }));
    } else if (drained_) {
        waitReadable();
    } else {
        boost::asio::post(socket_.get_executor(),
                          pooled([self = shared_from_this()] { self->onReadable(); }));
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
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    drainLingering();
}

void Connection::drainLingering() {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        boost::system::error_code error;
        const std::size_t got = socket_.read_some(
            boost::asio::buffer(loop_.readRoomData(), ServingLoop::kReadRoom), error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            waitReadable();
            return;
        }
        if (error || got == 0) {
            closeNow();
            return;
        }
    }
    boost::asio::post(socket_.get_executor(),
                      pooled([self = shared_from_this()] { self->drainLingering(); }));
}

void Connection::closeNow() {
    if (state_ == State::Closed) {
        return;
    }
    enter(State::Closed);
    loop_.caps().leave(*this);
    boost::system::error_code ignored;
    socket_.close(ignored);
    reader_.release();
    pending_.releaseIn();
    pending_.releaseOut();
}

}  // namespace zorivel::sayings::http

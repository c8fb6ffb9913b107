/*
 * Plays prepared steps to TLS clients through OpenSSL, one SSL object and one thread per played
 * connection, all drawing on one SSL_CTX. After the handshake each step may clear `open`, which
 * ends the play, and `notify` decides whether the stream ends with close_notify. Request heads,
 * resumption flags and counters are shared between plays and read by the test under one mutex. The
 * context must be complete before accepting starts and must outlive the plays.
 */
#include "tests/support/tls_scripted_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

#include "tests/support/scripted_acceptor.h"

namespace zorivel::testing {

TlsScript& TlsScript::awaitRequest() {
    steps_.push_back({Step::Kind::awaitRequest, {}, {}});
    return *this;
}

TlsScript& TlsScript::send(std::string bytes) {
    steps_.push_back({Step::Kind::send, std::move(bytes), {}});
    return *this;
}

TlsScript& TlsScript::pause(std::chrono::milliseconds time) {
    steps_.push_back({Step::Kind::pause, {}, time});
    return *this;
}

TlsScript& TlsScript::sendTicket() {
    steps_.push_back({Step::Kind::sendTicket, {}, {}});
    return *this;
}

TlsScript& TlsScript::closeNotify() {
    steps_.push_back({Step::Kind::closeNotify, {}, {}});
    return *this;
}

TlsScript& TlsScript::cut() {
    steps_.push_back({Step::Kind::cut, {}, {}});
    return *this;
}

TlsScript& TlsScript::alert() {
    steps_.push_back({Step::Kind::alert, {}, {}});
    return *this;
}

namespace {

// OpenSSL sends no alert on request: it is made to find a forged record
// of its peer's, read from a buffer of ours in place of the socket, and
// sends its fatal alert down the socket as it must.
void sendFatalAlert(SSL* ssl) {
    BIO* forged = BIO_new(BIO_s_mem());
    std::string record = "\x17\x03\x03";
    // A TLS record header is a type byte, two version bytes and two length bytes; the length here
    // is 0 and 32, matching the 32 filler bytes. The zero is appended as a char because a string
    // built from a literal would stop at it.
    record += '\0';
    record += static_cast<char>(32);
    record += std::string(32, '\x5a');
    BIO_write(forged, record.data(), static_cast<int>(record.size()));
    // The SSL object takes ownership of the buffer and frees it later. The write side is
    // untouched, so the alert still goes to the socket.
    SSL_set0_rbio(ssl, forged);
    char byte;
    std::size_t got = 0;
    SSL_read_ex(ssl, &byte, 1, &got);
    // The read is meant to fail, so the errors it queued for this thread are dropped.
    ERR_clear_error();
}

}  // namespace

struct TlsScriptedServer::Impl {
    ScriptedAcceptor acceptor{"TLS scripted server"};
    // Bound from acceptor, so it has to be declared after it.
    const LoopbackListener& listener = acceptor.listener();
    std::vector<TlsScript> scripts;
    SSL_CTX* context = nullptr;

    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<bool> resumed;
    int tickets = 0;
    int ended = 0;

    // The socket stays blocking; every read waits on the listener first, so
    // that stopping the server wakes it.
    bool readable(SSL* ssl, int fd) const {
        // OpenSSL may already hold decrypted bytes while the socket is quiet; waiting on the
        // socket alone would then block although data is at hand.
        return SSL_pending(ssl) > 0 || listener.wait(fd, POLLIN, -1);
    }

    void play(int fd, const TlsScript& script) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        // A failed handshake skips the steps and adds nothing to `resumed`, so that list can be
        // shorter than the connection count.
        bool open = listener.wait(fd, POLLIN, -1) && SSL_accept(ssl) == 1;
        if (open) {
            std::lock_guard lock(mutex);
            resumed.push_back(SSL_session_reused(ssl) == 1);
        }
        bool notify = open;
        std::string pending;
        for (const TlsScript::Step& step : script.steps()) {
            if (!open)
                break;
            switch (step.kind) {
                case TlsScript::Step::Kind::awaitRequest:
                    open = readRequest(ssl, fd, pending);
                    break;
                case TlsScript::Step::Kind::send: {
                    std::size_t put = 0;
                    // Without partial writes enabled, SSL_write_ex reports success once all bytes
                    // are written, so `put` needs no check.
                    open = step.bytes.empty() ||
                           SSL_write_ex(ssl, step.bytes.data(), step.bytes.size(), &put) == 1;
                    break;
                }
                case TlsScript::Step::Kind::pause:
                    open = listener.sleepFor(step.time);
                    break;
                case TlsScript::Step::Kind::sendTicket:
                    // SSL_new_session_ticket just queues the ticket; SSL_do_handshake sends it
                    // without waiting for application data.
                    open = SSL_new_session_ticket(ssl) == 1 && SSL_do_handshake(ssl) == 1;
                    if (open) {
                        std::lock_guard lock(mutex);
                        ++tickets;
                    }
                    break;
                case TlsScript::Step::Kind::closeNotify:
                    // Leaves `notify` set, so the SSL_shutdown after the loop sends the
                    // close_notify. Later steps are not played.
                    open = false;
                    break;
                case TlsScript::Step::Kind::cut:
                    open = false;
                    notify = false;
                    break;
                case TlsScript::Step::Kind::alert:
                    sendFatalAlert(ssl);
                    open = false;
                    notify = false;
                    break;
            }
        }
        if (notify)
            SSL_shutdown(ssl);
        SSL_free(ssl);  // SSL_set_fd left the socket ours to close
        closeGently(fd);
        std::lock_guard lock(mutex);
        // Counted after the socket is closed, so a test that sees the count rise knows the
        // connection is gone. Failed handshakes count too.
        ++ended;
    }

    bool readRequest(SSL* ssl, int fd, std::string& pending) {
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::lock_guard lock(mutex);
                requests.push_back(pending.substr(0, end + 4));
                pending.erase(0, end + 4);
                return true;
            }
            if (!readable(ssl, fd))
                return false;
            char buf[4096];
            std::size_t got = 0;
            if (SSL_read_ex(ssl, buf, sizeof buf, &got) != 1)
                return false;
            pending.append(buf, got);
        }
    }
};

TlsScriptedServer::TlsScriptedServer(std::vector<TlsScript> scripts, const Options& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->scripts = std::move(scripts);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, options.chainFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The context is not yet stored in Impl, and a throwing constructor runs no destructor, so
        // it is freed here. SSL_CTX_free accepts null, which covers a failed SSL_CTX_new.
        SSL_CTX_free(context);
        throw std::runtime_error("TLS scripted server: cannot use " + options.chainFile);
    }
    if (options.maxVersion != 0) {
        // Old protocols need the lowest security level in OpenSSL 3.
        SSL_CTX_set_security_level(context, 0);
        // The minimum is lowered along with the maximum: TLS1_1_VERSION as maximum leaves TLS 1.0
        // and 1.1 on offer.
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, options.maxVersion);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    }
    impl_->context = context;
    Impl& impl = *impl_;
    // Started last, since a play may use the context and the scripts at once.
    impl.acceptor.start(impl.scripts.size(),
                        [&impl](int fd, std::size_t index) { impl.play(fd, impl.scripts[index]); });
}

TlsScriptedServer::~TlsScriptedServer() {
    // Joins the plays before the context they use is freed.
    impl_->acceptor.stop();
    SSL_CTX_free(impl_->context);
}

std::uint16_t TlsScriptedServer::port() const {
    return impl_->listener.port();
}

std::string TlsScriptedServer::url(std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(impl_->listener.port()) +
           "/saying/";
}

int TlsScriptedServer::connectionCount() const {
    return impl_->acceptor.connectionCount();
}

std::vector<std::string> TlsScriptedServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<bool> TlsScriptedServer::resumed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->resumed;
}

}  // namespace zorivel::testing

namespace zorivel::testing {

int TlsScriptedServer::ticketsSent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tickets;
}

int TlsScriptedServer::connectionsEnded() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ended;
}

}  // namespace zorivel::testing

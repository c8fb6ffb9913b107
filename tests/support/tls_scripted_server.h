#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::testing {

// What a TLS peer does on one connection, after its handshake. When the
// steps run out it ends the stream with close_notify and closes.
class TlsScript {
public:
    TlsScript& awaitRequest();
    TlsScript& send(std::string bytes);
    TlsScript& pause(std::chrono::milliseconds time);
    // A TLS 1.3 session ticket, sent now, outside any answer.
    TlsScript& sendTicket();
    // close_notify, then the close.
    TlsScript& closeNotify();
    // Closes the socket without close_notify, as a cut connection does.
    TlsScript& cut();
    // A fatal TLS alert (bad_record_mac), as a server sends on a fault of
    // its own, then the close.
    TlsScript& alert();

    struct Step {
        enum class Kind { awaitRequest, send, pause, sendTicket, closeNotify, cut, alert } kind;
        std::string bytes;
        std::chrono::milliseconds time{0};
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// A loopback TLS peer built on OpenSSL that plays scripts as ScriptedServer
// does, with the certificate chain and key given (PEM files); for what
// nginx will not do: cut streams, tickets between answers, old protocols.
class TlsScriptedServer {
public:
    struct Options {
        std::string chainFile;
        std::string keyFile;
        // The newest protocol it speaks, e.g. TLS1_1_VERSION; 0: any.
        int maxVersion = 0;
    };
    TlsScriptedServer(std::vector<TlsScript> scripts, const Options& options);
    ~TlsScriptedServer();
    TlsScriptedServer(const TlsScriptedServer&) = delete;
    TlsScriptedServer& operator=(const TlsScriptedServer&) = delete;

    std::uint16_t port() const;
    std::string url(std::string_view host = "localhost") const;

    int connectionCount() const;
    // Every request head received, in order, over all connections.
    std::vector<std::string> requests() const;
    // Session tickets sent by sendTicket steps, and connections whose
    // script has ended, so far.
    int ticketsSent() const;
    int connectionsEnded() const;
    // For each connection whose handshake completed: whether it resumed a
    // session.
    std::vector<bool> resumed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorivel::testing

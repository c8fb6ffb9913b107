#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

struct ssl_ctx_st;
struct ssl_st;

namespace zorivel::sayings::http {

class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What new TLS connections are made from: OpenSSL's context, shared by the
// connections made from it, which keep it after a newer one replaces it.
using TlsContext = std::shared_ptr<ssl_ctx_st>;

// One connection's TLS session, freed with it.
struct TlsSessionFree {
    void operator()(ssl_st* session) const;
};
using TlsSession = std::unique_ptr<ssl_st, TlsSessionFree>;

// A new server-side session of the context on the connected socket fd;
// none when OpenSSL cannot make one.
TlsSession newTlsSession(ssl_ctx_st* context, int fd);

// A server context of TLS 1.2 and 1.3 with the certificate chain and private
// key of these PEM files; throws TlsError naming the file and OpenSSL's
// reason when either cannot be read or the two do not match, and when the
// key is open to users other than its owner and group (a group of readers,
// as Debian's ssl-cert, is allowed).
TlsContext loadTlsContext(const std::filesystem::path& certificate,
                          const std::filesystem::path& key);

}  // namespace zorivel::sayings::http

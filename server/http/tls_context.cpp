#include "server/http/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace zorivel::sayings::http {

namespace {

// OpenSSL's reasons for the last failure, oldest first, and the queue emptied.
std::string openSslReason() {
    std::string reason;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += (reason.empty() ? "" : "; ") + std::string(text);
    }
    return reason.empty() ? "unknown error" : reason;
}

}  // namespace

TlsContext loadTlsContext(const std::filesystem::path& certificate,
                          const std::filesystem::path& key) {
    ERR_clear_error();
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        throw TlsError("cannot set up TLS: " + openSslReason());
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections give their buffers back; answers may be written in
    // parts, from a buffer that moves between tries.
    SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                        SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1) {
        throw TlsError("cannot read the TLS certificate " + certificate.string() + ": " +
                       openSslReason());
    }
    if (SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw TlsError("cannot read the TLS key " + key.string() + ": " + openSslReason());
    }
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        ERR_clear_error();
        throw TlsError("the TLS key " + key.string() + " does not belong to the certificate " +
                       certificate.string());
    }
    return context;
}

}  // namespace zorivel::sayings::http

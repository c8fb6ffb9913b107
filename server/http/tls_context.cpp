#include "server/http/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "server/secret_file.h"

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

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};


// The key's bytes are wiped from the heap once OpenSSL holds the key.
struct WipedText {
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
    std::string text;
};

// A private key file is its owner's secret: more than 64 KiB is no key.
constexpr std::size_t kMostKeyBytes = 64 * 1024;

// The key file's bytes, read from the one open file whose mode was checked.
std::string privateKeyText(const std::filesystem::path& key) {
    const std::string name = key.string();
    try {
        return readSecretFile(key, kMostKeyBytes);
    } catch (const SecretFileError& error) {
        switch (error.fault()) {
        case SecretFileFault::unreadable:
            throw TlsError("cannot read the TLS key " + name + ": " + error.what());
        case SecretFileFault::notRegular:
            throw TlsError("cannot read the TLS key " + name + ": not a regular file");
        case SecretFileFault::openToOthers:
            throw TlsError("the TLS key " + name +
                           " is open to other users; make it private (chmod o-rw)");
        case SecretFileFault::tooLong:
            throw TlsError("cannot read the TLS key " + name + ": far longer than a key");
        }
        throw;
    }
}

// TLS 1.3 has only strong suites, so a client that offers it gets its own
// first choice (AES-128-GCM from most; ChaCha20 from one without AES in
// hardware), as nginx gives it: the server's order would force AES-256 with
// SHA-384 on every such handshake and record. TLS 1.2 keeps the server's
// order, which puts forward secrecy and AEAD before what a client lists first.
bool offersTls13(SSL* session) {
    const unsigned char* versions = nullptr;
    std::size_t length = 0;
    if (SSL_client_hello_get0_ext(session, TLSEXT_TYPE_supported_versions, &versions,
                                  &length) != 1 ||
        length == 0) {
        return false;
    }
    // RFC 8446 4.2.1: one byte of length, then two bytes per version.
    const std::size_t listed = std::min<std::size_t>(versions[0], length - 1);
    for (std::size_t at = 1; at + 1 <= listed; at += 2) {
        if (versions[at] == 0x03 && versions[at + 1] == 0x04) {
            return true;
        }
    }
    return false;
}

int onClientHello(SSL* session, int* /*alert*/, void* /*unused*/) {
    const long highest = SSL_get_max_proto_version(session);
    if ((highest == 0 || highest >= TLS1_3_VERSION) &&
        (SSL_get_options(session) & SSL_OP_NO_TLSv1_3) == 0 && offersTls13(session)) {
        SSL_clear_options(session, SSL_OP_CIPHER_SERVER_PREFERENCE);
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

void TlsSessionFree::operator()(ssl_st* session) const {
    SSL_free(session);
}

TlsSession newTlsSession(ssl_ctx_st* context, int fd) {
    TlsSession session(SSL_new(context));
    if (!session || SSL_set_fd(session.get(), fd) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    SSL_set_accept_state(session.get());
    return session;
}

TlsContext loadTlsContext(const std::filesystem::path& certificate,
                          const std::filesystem::path& key) {
    ERR_clear_error();
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        throw TlsError("cannot set up TLS: " + openSslReason());
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_client_hello_cb(context.get(), onClientHello, nullptr);
    // Idle connections give their buffers back; answers may be written in
    // parts, from a buffer that moves between tries. The chain is the
    // file's as it stands: without NO_AUTO_CHAIN OpenSSL would try to build
    // one from its (empty) store in every handshake, as nginx also spares.
    SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                        SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                        SSL_MODE_NO_AUTO_CHAIN);
    // One read takes what the socket holds, not a record's 5-byte header and
    // then its body: half the reads of a handshake or a request. Bytes read
    // ahead are in SSL_has_pending(), which the connection asks, not the socket.
    SSL_CTX_set_read_ahead(context.get(), 1);
    // One TLS 1.3 session ticket after a full handshake, not OpenSSL's two:
    // the clients of this server (Zorivel, nginx in front, curl) keep one
    // session per server, and each ticket costs an encryption of the session
    // (about 5 % of a handshake's CPU). A resumed handshake sends one anyway.
    SSL_CTX_set_num_tickets(context.get(), 1);
    if (SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1) {
        throw TlsError("cannot read the TLS certificate " + certificate.string() + ": " +
                       openSslReason());
    }
    const WipedText keyText{privateKeyText(key)};
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(keyText.text.data(), static_cast<int>(keyText.text.size())));
    const std::unique_ptr<EVP_PKEY, KeyFree> privateKey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!privateKey || SSL_CTX_use_PrivateKey(context.get(), privateKey.get()) != 1) {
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

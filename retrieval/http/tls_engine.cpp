// zorivel-tls.so: the client's TLS on OpenSSL 3, behind the plain C face
// of tls_module.h. It uses no C++ runtime (no exceptions, no std), so it
// loads into a program that links its own statically without a second copy.
//
// Certificates are checked as browsers do: the system's
// trust store with SSL_CERT_FILE and SSL_CERT_DIR honoured, the name or the
// IP literal against the subjectAltName entries only, TLS 1.2 at least.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "retrieval/http/tls_module.h"

namespace {

void say(ZorivelTlsText* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(ZorivelTlsText* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(out->text, sizeof out->text, format, args);
    va_end(args);
}

// The last OpenSSL reason in the thread's queue, in OpenSSL's words.
const char* lastReason() {
    const unsigned long e = ERR_peek_last_error();
    const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
    return reason != nullptr ? reason : "unknown error";
}

// The socket as OpenSSL's transport: send() with MSG_NOSIGNAL, since a
// server that has gone must fail the write, not end the program with
// SIGPIPE; recv() as it is. Both never block: the caller waits.
BIO_METHOD* socketMethod = nullptr;
int streamIndex = -1;  // where an SSL keeps its Stream
pthread_once_t socketMethodOnce = PTHREAD_ONCE_INIT;

int socketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int socketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = send(socketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        return -1;
    }
}

int socketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = recv(socketOf(bio), data, static_cast<size_t>(size), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        return -1;
    }
}

long socketControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int socketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

void makeSocketMethod() {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zorivel socket");
    if (m == nullptr)
        return;
    BIO_meth_set_write(m, socketWrite);
    BIO_meth_set_read(m, socketRead);
    BIO_meth_set_ctrl(m, socketControl);
    BIO_meth_set_create(m, socketCreate);
    socketMethod = m;
    streamIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

// The sessions kept for resumption, one per peer, the oldest given up first.
constexpr int kSessionSlots = 8;
constexpr size_t kPeerKeySize = 300;

struct Slot {
    char peer[kPeerKeySize];
    SSL_SESSION* session;
};

struct Client {
    SSL_CTX* context;
    Slot slots[kSessionSlots];
    int nextSlot;
};

struct Stream {
    Client* client;
    SSL* ssl;
    char peer[kPeerKeySize];
    bool broken;  // a fatal failure: no close_notify may follow
    // The first fault the chain's check found, and the certificate it is in.
    int faultDepth;
    X509* faultCertificate;
};

void keepSession(Client* client, const char* peer, SSL_SESSION* session) {
    for (Slot& s : client->slots) {
        if (s.session != nullptr && strcmp(s.peer, peer) == 0) {
            SSL_SESSION_free(s.session);
            s.session = session;
            return;
        }
    }
    Slot& s = client->slots[client->nextSlot];
    client->nextSlot = (client->nextSlot + 1) % kSessionSlots;
    if (s.session != nullptr)
        SSL_SESSION_free(s.session);
    snprintf(s.peer, sizeof s.peer, "%s", peer);
    s.session = session;
}

SSL_SESSION* sessionFor(Client* client, const char* peer) {
    for (Slot& s : client->slots) {
        if (s.session != nullptr && strcmp(s.peer, peer) == 0)
            return s.session;
    }
    return nullptr;
}

// OpenSSL hands over every session a server offers (TLS 1.3 tickets arrive
// after the handshake, often several): the newest one is kept.
int onNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* stream = static_cast<Stream*>(SSL_get_ex_data(ssl, streamIndex));
    if (stream == nullptr || !SSL_SESSION_is_resumable(session))
        return 0;
    keepSession(stream->client, stream->peer, session);
    return 1;
}

int onVerify(int ok, X509_STORE_CTX* store) {
    if (ok)
        return ok;
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* stream = ssl ? static_cast<Stream*>(SSL_get_ex_data(ssl, streamIndex)) : nullptr;
    if (stream != nullptr && stream->faultCertificate == nullptr) {
        if (X509* c = X509_STORE_CTX_get_current_cert(store); c != nullptr && X509_up_ref(c) == 1) {
            stream->faultCertificate = c;
            stream->faultDepth = X509_STORE_CTX_get_error_depth(store);
        }
    }
    return ok;
}

// OpenSSL's own places and variables, as every program built on it reads
// them: the distribution's bundle and hashed directory, or SSL_CERT_FILE and
// SSL_CERT_DIR when they are set.
struct TrustPlaces {
    const char* file;  // nullptr: none
    const char* dir;
};

// Whether dir holds certificates under their subject hashes ("1a2b3c4d.0"),
// as c_rehash and Debian's update-ca-certificates name them.
bool isHashedDirectory(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr)
        return false;
    bool hashed = false;
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (strlen(n) == 10 && n[8] == '.' && n[9] >= '0' && n[9] <= '9' &&
            strspn(n, "0123456789abcdef") == 8) {
            hashed = true;
            break;
        }
    }
    closedir(d);
    return hashed;
}

TrustPlaces trustPlaces() {
    const char* file = getenv(X509_get_default_cert_file_env());
    const char* dir = getenv(X509_get_default_cert_dir_env());
    if (dir == nullptr)
        dir = X509_get_default_cert_dir();
    // Without SSL_CERT_FILE, the distribution's bundle is read only where
    // its directory is not hashed: on Debian both hold the same authorities
    // (update-ca-certificates writes them together), and reading the whole
    // bundle costs OpenSSL 3 some 35 ms at each start, where the hashed
    // directory gives the one authority a chain needs when it needs it.
    if (file == nullptr && !isHashedDirectory(dir))
        file = X509_get_default_cert_file();
    return {file, dir};
}

bool trust(SSL_CTX* context, TrustPlaces places) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    X509_LOOKUP* byDir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    X509_LOOKUP* byFile =
        places.file != nullptr ? X509_STORE_add_lookup(store, X509_LOOKUP_file()) : nullptr;
    if (byDir == nullptr || (places.file != nullptr && byFile == nullptr))
        return false;
    // A file or a directory that is not there adds nothing, as in OpenSSL's
    // own default. (Not SSL_CTX_set_default_verify_paths: in OpenSSL 3 it
    // also reads the whole directory as a store at every look-up.)
    ERR_set_mark();
    if (byFile != nullptr)
        X509_LOOKUP_load_file(byFile, places.file, X509_FILETYPE_PEM);
    X509_LOOKUP_add_dir(byDir, places.dir, X509_FILETYPE_PEM);
    ERR_pop_to_mark();
    return true;
}

SSL_CTX* newContext(TrustPlaces places, ZorivelTlsText* error) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr || !trust(context, places) ||
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        say(error, "cannot set up TLS: %s", lastReason());
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, onVerify);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Whole socket buffers at a time, several records in one read, not a
    // record header and its body in two: a quarter of the system calls on
    // a large body.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
    // Sessions are kept by each client, for its own servers (keepSession).
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, onNewSession);
    return context;
}

// The context, with the trust store read, is shared by the clients of a
// process that trust the same places: reading the store and setting up a
// context cost each new client about as much as a resumed handshake.
pthread_mutex_t sharedLock = PTHREAD_MUTEX_INITIALIZER;
SSL_CTX* sharedContext = nullptr;
char sharedFile[4096];
char sharedDir[4096];

SSL_CTX* contextFor(TrustPlaces places, ZorivelTlsText* error) {
    pthread_mutex_lock(&sharedLock);
    SSL_CTX* context = nullptr;
    const char* file = places.file != nullptr ? places.file : "";
    if (sharedContext != nullptr && strcmp(sharedFile, file) == 0 &&
        strcmp(sharedDir, places.dir) == 0 && SSL_CTX_up_ref(sharedContext) == 1) {
        context = sharedContext;
    } else if (strlen(file) < sizeof sharedFile && strlen(places.dir) < sizeof sharedDir) {
        context = newContext(places, error);
        if (context != nullptr && SSL_CTX_up_ref(context) == 1) {
            SSL_CTX_free(sharedContext);
            sharedContext = context;
            snprintf(sharedFile, sizeof sharedFile, "%s", file);
            snprintf(sharedDir, sizeof sharedDir, "%s", places.dir);
        }
    } else {
        context = newContext(places, error);  // too long to keep: not shared
    }
    pthread_mutex_unlock(&sharedLock);
    return context;
}

void* newClient(ZorivelTlsText* error) {
    pthread_once(&socketMethodOnce, makeSocketMethod);
    if (socketMethod == nullptr || streamIndex < 0) {
        say(error, "cannot set up TLS: %s", lastReason());
        return nullptr;
    }
    auto* client = static_cast<Client*>(calloc(1, sizeof(Client)));
    if (client == nullptr) {
        say(error, "cannot set up TLS: out of memory");
        return nullptr;
    }
    client->context = contextFor(trustPlaces(), error);
    if (client->context == nullptr) {
        free(client);
        return nullptr;
    }
    return client;
}

void freeClient(void* handle) {
    auto* client = static_cast<Client*>(handle);
    if (client == nullptr)
        return;
    for (Slot& s : client->slots)
        SSL_SESSION_free(s.session);
    SSL_CTX_free(client->context);
    free(client);
}

bool isAddress(const char* name) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, name, bytes) == 1 || inet_pton(AF_INET6, name, bytes) == 1;
}

void freeStream(void* handle);

void* newStream(void* clientHandle, int fd, const char* name, int port, ZorivelTlsText* error) {
    auto* client = static_cast<Client*>(clientHandle);
    ERR_clear_error();
    auto* stream = static_cast<Stream*>(calloc(1, sizeof(Stream)));
    if (stream == nullptr) {
        say(error, "cannot set up TLS: out of memory");
        return nullptr;
    }
    stream->client = client;
    snprintf(stream->peer, sizeof stream->peer, "%s:%d", name, port);
    stream->ssl = SSL_new(client->context);
    BIO* bio = BIO_new(socketMethod);
    if (stream->ssl == nullptr || bio == nullptr) {
        say(error, "cannot set up TLS: %s", lastReason());
        BIO_free(bio);
        freeStream(stream);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    SSL_set_bio(stream->ssl, bio, bio);
    SSL_set_ex_data(stream->ssl, streamIndex, stream);

    // Browsers' rule: subjectAltName only, never the subject's common name;
    // a wildcard only as a whole leftmost label. SNI only for a name: an IP
    // literal is checked against the certificate's IP entries.
    bool named = true;
    if (isAddress(name)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream->ssl), name) == 1;
    } else {
        SSL_set_hostflags(stream->ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT |
                                           X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(stream->ssl, name) == 1 &&
                SSL_set_tlsext_host_name(stream->ssl, name) == 1;
    }
    if (!named) {
        say(error, "cannot check certificates for \"%s\": %s", name, lastReason());
        freeStream(stream);
        return nullptr;
    }
    if (SSL_SESSION* kept = sessionFor(client, stream->peer))
        SSL_set_session(stream->ssl, kept);
    return stream;
}

void freeStream(void* handle) {
    auto* stream = static_cast<Stream*>(handle);
    if (stream == nullptr)
        return;
    if (stream->ssl != nullptr) {
        // A clean end tells the server the stream was not cut; sent once,
        // without waiting for its answer.
        if (!stream->broken && SSL_is_init_finished(stream->ssl)) {
            ERR_clear_error();
            SSL_shutdown(stream->ssl);
        }
        SSL_free(stream->ssl);
    }
    X509_free(stream->faultCertificate);
    free(stream);
}

// "2026-01-01", the day a validity limit falls on, in UTC.
void dayOf(const ASN1_TIME* when, char* out, size_t size) {
    tm t{};
    if (when == nullptr || ASN1_TIME_to_tm(when, &t) != 1) {
        snprintf(out, size, "an unreadable date");
        return;
    }
    snprintf(out, size, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// A certificate as a person names it: its common name, else the whole subject.
void nameOf(X509* certificate, char* out, size_t size) {
    out[0] = '\0';
    const X509_NAME* subject = certificate ? X509_get_subject_name(certificate) : nullptr;
    if (subject == nullptr)
        return;
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    const ASN1_STRING* cn =
        at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)) : nullptr;
    if (cn != nullptr) {
        snprintf(out, size, "%.*s", ASN1_STRING_length(cn),
                 reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)));
        return;
    }
    X509_NAME_oneline(subject, out, static_cast<int>(size));
}

void issuerOf(X509* certificate, char* out, size_t size) {
    out[0] = '\0';
    const X509_NAME* issuer = certificate ? X509_get_issuer_name(certificate) : nullptr;
    if (issuer == nullptr)
        return;
    const int at = X509_NAME_get_index_by_NID(issuer, NID_commonName, -1);
    const ASN1_STRING* cn =
        at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, at)) : nullptr;
    if (cn != nullptr) {
        snprintf(out, size, "%.*s", ASN1_STRING_length(cn),
                 reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)));
        return;
    }
    X509_NAME_oneline(issuer, out, static_cast<int>(size));
}

// The names a certificate is for: its DNS and IP subjectAltName entries.
void altNamesOf(X509* certificate, char* out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    const int count = names ? sk_GENERAL_NAME_num(names) : 0;
    for (int i = 0; i < count && used + 1 < size; ++i) {
        const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
        char one[INET6_ADDRSTRLEN + 260] = "";
        if (n->type == GEN_DNS) {
            snprintf(one, sizeof one, "%.*s", ASN1_STRING_length(n->d.dNSName),
                     reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)));
        } else if (n->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(n->d.iPAddress);
            const unsigned char* bytes = ASN1_STRING_get0_data(n->d.iPAddress);
            if (length == 4 || length == 16)
                inet_ntop(length == 4 ? AF_INET : AF_INET6, bytes, one, sizeof one);
        } else {
            continue;
        }
        // Names come from the server: nothing in them may steer a terminal.
        for (char* c = one; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
                *c = '?';
        }
        const int n2 = snprintf(out + used, size - used, "%s%s", used ? ", " : "", one);
        if (n2 < 0 || static_cast<size_t>(n2) >= size - used) {
            out[used] = '\0';
            break;
        }
        used += static_cast<size_t>(n2);
    }
    GENERAL_NAMES_free(names);
    if (used == 0)
        snprintf(out, size, "no host name at all");
}

void sayCertificateFault(Stream* stream, long code, const char* shown, ZorivelTlsText* error) {
    X509* at = stream->faultCertificate;
    const bool leaf = stream->faultDepth == 0;
    char name[256], day[32], names[400];
    nameOf(at, name, sizeof name);
    for (char* c = name; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
    }
    switch (code) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            altNamesOf(at, names, sizeof names);
            say(error, "certificate of %s is not valid for that name (it is for %s)", shown, names);
            return;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            dayOf(at ? X509_get0_notAfter(at) : nullptr, day, sizeof day);
            if (leaf)
                say(error, "certificate of %s expired on %s", shown, day);
            else
                say(error, "certificate of %s is signed by \"%s\", whose certificate expired on %s",
                    shown, name, day);
            return;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            dayOf(at ? X509_get0_notBefore(at) : nullptr, day, sizeof day);
            if (leaf)
                say(error, "certificate of %s is not valid yet (from %s on)", shown, day);
            else
                say(error,
                    "certificate of %s is signed by \"%s\", whose certificate is not valid yet "
                    "(from %s on)",
                    shown, name, day);
            return;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            say(error, "certificate of %s is self-signed, and this system does not trust it",
                shown);
            return;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            say(error,
                "certificate of %s is signed by an authority this system does not trust (\"%s\")",
                shown, name);
            return;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: {
            // Without the issuer at hand, an unknown authority and an
            // intermediate the server left out look the same.
            char issuer[256];
            issuerOf(at, issuer, sizeof issuer);
            for (char* c = issuer; *c != '\0'; ++c) {
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
                    *c = '?';
            }
            if (leaf)
                say(error,
                    "certificate of %s is signed by an authority this system does not trust "
                    "(\"%s\"; if that is an intermediate, the server's chain is incomplete)",
                    shown, issuer);
            else
                say(error,
                    "certificate of %s is signed by an authority this system does not trust "
                    "(\"%s\")",
                    shown, issuer);
            return;
        }
        default:
            say(error, "certificate of %s is refused: %s", shown,
                X509_verify_cert_error_string(code));
            return;
    }
}

bool isOldProtocol(unsigned long e) {
    if (ERR_GET_LIB(e) != ERR_LIB_SSL)
        return false;
    switch (ERR_GET_REASON(e)) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_VERSION_TOO_LOW:
            return true;
        default:
            return false;
    }
}

bool isNotTls(unsigned long e) {
    return ERR_GET_LIB(e) == ERR_LIB_SSL && (ERR_GET_REASON(e) == SSL_R_WRONG_VERSION_NUMBER ||
                                             ERR_GET_REASON(e) == SSL_R_PACKET_LENGTH_TOO_LONG ||
                                             ERR_GET_REASON(e) == SSL_R_HTTP_REQUEST);
}

// The alert the server sent, when that is what ended the stream; else null.
const char* alertOf(unsigned long e) {
    const int reason = ERR_GET_REASON(e);
    if (ERR_GET_LIB(e) != ERR_LIB_SSL || reason < SSL_AD_REASON_OFFSET ||
        reason > SSL_AD_REASON_OFFSET + 255)
        return nullptr;
    return SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET);
}

bool isUnexpectedEof(int kind) {
    if (kind == SSL_ERROR_SYSCALL)
        return ERR_peek_error() == 0 && errno == 0;
    const unsigned long e = ERR_peek_error();
    return kind == SSL_ERROR_SSL && ERR_GET_LIB(e) == ERR_LIB_SSL &&
           ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

int handshake(void* handle, const char* shown, ZorivelTlsText* error) {
    auto* stream = static_cast<Stream*>(handle);
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_connect(stream->ssl);
    if (rc == 1)
        return zorivelTlsDone;
    const int kind = SSL_get_error(stream->ssl, rc);
    if (kind == SSL_ERROR_WANT_READ)
        return zorivelTlsWantRead;
    if (kind == SSL_ERROR_WANT_WRITE)
        return zorivelTlsWantWrite;
    stream->broken = true;
    const long verified = SSL_get_verify_result(stream->ssl);
    const unsigned long e = ERR_peek_last_error();
    if (verified != X509_V_OK && stream->faultCertificate != nullptr) {
        sayCertificateFault(stream, verified, shown, error);
    } else if (isOldProtocol(e)) {
        say(error, "%s offers only TLS older than 1.2, which is no longer safe", shown);
    } else if (isNotTls(e)) {
        say(error, "%s does not answer in TLS (is the address http://?)", shown);
    } else if (const char* alert = alertOf(e)) {
        say(error, "%s sent a TLS alert: %s", shown, alert);
    } else if (isUnexpectedEof(kind)) {
        say(error, "%s closed the connection during the TLS handshake", shown);
    } else if (kind == SSL_ERROR_SYSCALL && e == 0) {
        say(error, "TLS handshake with %s failed: %s", shown, strerror(errno));
    } else {
        say(error, "TLS handshake with %s failed: %s", shown, lastReason());
    }
    return zorivelTlsFailed;
}

// What a failed read or write means for the caller.
int failure(Stream* stream, int kind, ZorivelTlsText* error) {
    if (kind == SSL_ERROR_WANT_READ)
        return zorivelTlsWantRead;
    if (kind == SSL_ERROR_WANT_WRITE)
        return zorivelTlsWantWrite;
    if (kind == SSL_ERROR_ZERO_RETURN)
        return zorivelTlsClosed;
    stream->broken = true;
    if (isUnexpectedEof(kind))
        return zorivelTlsCut;
    if (const char* alert = kind == SSL_ERROR_SSL ? alertOf(ERR_peek_last_error()) : nullptr) {
        say(error, "%s", alert);
        return zorivelTlsAlert;
    }
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        say(error, "%s", strerror(errno != 0 ? errno : EIO));
    else
        say(error, "%s", lastReason());
    return zorivelTlsFailed;
}

int readPlain(void* handle, char* data, size_t size, size_t* got, ZorivelTlsText* error) {
    auto* stream = static_cast<Stream*>(handle);
    ERR_clear_error();
    errno = 0;
    if (SSL_read_ex(stream->ssl, data, size, got) == 1)
        return zorivelTlsDone;
    return failure(stream, SSL_get_error(stream->ssl, 0), error);
}

size_t pending(void* handle) {
    SSL* ssl = static_cast<Stream*>(handle)->ssl;
    const int n = SSL_pending(ssl);
    if (n > 0)
        return static_cast<size_t>(n);
    // Read ahead but not yet decrypted: at least a byte.
    return SSL_has_pending(ssl) ? 1 : 0;
}

int writePlain(void* handle, const char* data, size_t size, size_t* put, ZorivelTlsText* error) {
    auto* stream = static_cast<Stream*>(handle);
    ERR_clear_error();
    errno = 0;
    if (SSL_write_ex(stream->ssl, data, size, put) == 1)
        return zorivelTlsDone;
    return failure(stream, SSL_get_error(stream->ssl, 0), error);
}

int resumed(void* handle) {
    return SSL_session_reused(static_cast<Stream*>(handle)->ssl) ? 1 : 0;
}

const ZorivelTlsEngine engine = {
    kZorivelTlsVersion, newClient, freeClient, newStream,  freeStream,
    handshake,          readPlain, pending,    writePlain, resumed,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZorivelTlsEngine* zorivel_tls_engine() {
    return &engine;
}

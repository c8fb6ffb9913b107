#pragma once

// The plain C face of zorivel-tls.so, the TLS engine on OpenSSL, which the
// client loads only for its first https:// address: linking OpenSSL into
// every program would cost each plain terminal press the loading of
// libssl and libcrypto. Nothing C++ crosses it (the programs link their C++
// runtime statically), so texts come back in a buffer of the caller's.
//
// The engine reads and writes the connected non-blocking socket itself; the
// caller does every wait, with its own time limits and cancellation, when
// a call answers wantRead or wantWrite.

#include <stddef.h>

extern "C" {

enum ZorivelTlsResult {
    zorivelTlsDone = 0,
    zorivelTlsWantRead = 1,   // call again once the socket is readable
    zorivelTlsWantWrite = 2,  // call again once the socket is writable
    zorivelTlsClosed = 3,     // the server ended the stream with close_notify
    zorivelTlsCut = 4,        // the socket closed without close_notify
    zorivelTlsFailed = 5,     // the text says why
    zorivelTlsAlert = 6,      // the server sent a fatal alert; the text names it
};

// One line, as a user reads it.
struct ZorivelTlsText {
    char text[600];
};

struct ZorivelTlsEngine {
    // Raised when the face changes, so an old module is refused by name.
    int version;
    // A client: the system's trust store (and SSL_CERT_FILE, SSL_CERT_DIR),
    // TLS 1.2 at least, and the sessions of the servers it spoke to.
    void* (*newClient)(ZorivelTlsText* error);
    void (*freeClient)(void* client);
    // A stream over fd to name (a host name, or an IP literal without
    // brackets) at port; resumes the client's last session with that peer.
    void* (*newStream)(void* client, int fd, const char* name, int port, ZorivelTlsText* error);
    void (*freeStream)(void* stream);
    // Refusals of the server's certificate name the host as shownName.
    int (*handshake)(void* stream, const char* shownName, ZorivelTlsText* error);
    // At most size plain bytes; *got is set when the result is done.
    int (*read)(void* stream, char* data, size_t size, size_t* got, ZorivelTlsText* error);
    // Bytes the engine holds, read from the socket but not yet taken:
    // decrypted ones, or at least 1 for records read ahead.
    size_t (*pending)(void* stream);
    int (*write)(void* stream, const char* data, size_t size, size_t* put, ZorivelTlsText* error);
    // Whether the handshake resumed an earlier session.
    int (*resumed)(void* stream);
};

typedef const ZorivelTlsEngine* (*ZorivelTlsEntry)(void);

}  // extern "C"

inline constexpr int kZorivelTlsVersion = 2;
inline constexpr const char* kZorivelTlsEntrySymbol = "zorivel_tls_engine";

#pragma once

#include "retrieval/http/tls_module.h"

namespace zorivel::http {

// What the client keeps for https:// between requests: the TLS engine,
// loaded on first use, its trust store and the sessions to resume. Throws
// HttpError when the engine cannot be loaded or set up.
class TlsClient {
public:
    TlsClient();
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    const ZorivelTlsEngine& engine() const { return *engine_; }
    void* handle() const { return handle_; }

private:
    const ZorivelTlsEngine* engine_;
    void* handle_;
};

}  // namespace zorivel::http

#pragma once

#include <memory>

#include "retrieval/http/tls_module.h"

namespace zorivel::http {

// One TLS stream of the engine's, freed by the engine with its owner.
struct TlsStreamFree {
    const ZorivelTlsEngine* engine = nullptr;
    void operator()(void* stream) const { engine->freeStream(stream); }
};
using TlsStream = std::unique_ptr<void, TlsStreamFree>;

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

#include "retrieval/http/tls_client.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "retrieval/http/beside_program.h"
#include "retrieval/http/http_error.h"

namespace zorivel::http {

namespace {

// Loaded once and kept for the process's life: a module with live streams
// must never be unloaded.
const ZorivelTlsEngine* loadEngine() {
    static std::once_flag once;
    static const ZorivelTlsEngine* engine = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Beside the program's own file, so nothing outside can swap the
        // code that checks certificates. Every program of the tree lives in
        // bin/, as in the install tree.
        const std::string path = besideProgram(ZORIVEL_TLS_MODULE);
        void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = module
                         ? reinterpret_cast<ZorivelTlsEntry>(dlsym(module, kZorivelTlsEntrySymbol))
                         : nullptr;
        if (entry == nullptr) {
            const char* why = dlerror();
            failure = "cannot load TLS from " + path + ": " + (why ? why : "no such module");
            return;
        }
        const ZorivelTlsEngine* found = entry();
        if (found == nullptr || found->version != kZorivelTlsVersion) {
            failure = "cannot load TLS from " + path + ": it belongs to another version";
            return;
        }
        engine = found;
    });
    if (engine == nullptr)
        throw HttpError(failure);
    return engine;
}

}  // namespace

TlsClient::TlsClient() : engine_(loadEngine()) {
    ZorivelTlsText error{};
    handle_ = engine_->newClient(&error);
    if (handle_ == nullptr)
        throw HttpError(error.text);
}

TlsClient::~TlsClient() {
    engine_->freeClient(handle_);
}

}  // namespace zorivel::http

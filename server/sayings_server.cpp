#include "server/sayings_server.h"

#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "server/http/request_screen.h"
#include "server/pages/random_source.h"
#include "server/pages/saying_choice.h"
#include "server/pages/saying_page.h"

namespace zorivel::sayings {

namespace {

std::string errorPage(std::string_view what) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>";
    page.append(what)
        .append("</title></head>\n<body><p>")
        .append(what)
        .append("</p></body>\n</html>\n");
    return page;
}

}  // namespace

// What the engine's threads answer: the saying page, or 404 elsewhere.
//
// Nothing shared is written per request: each serving thread keeps its own
// reference to the store, taken again only when a reload has replaced it
// (and dropped at the thread's next tick, so an old collection does not
// outlive a reload), and draws deck seeds from a source of its own.
class SayingsServer::Pages final : public http::Responder {
public:
    Pages(const std::optional<DeckKey>& key,
          std::shared_ptr<const collections::SayingStore> initial)
        : dealer_(key ? *key : DeckKey::random()), store_(std::move(initial)) {}

    void replaceStore(std::shared_ptr<const collections::SayingStore> store) {
        const std::lock_guard lock(mutex_);
        store_ = std::move(store);
        generation_.fetch_add(1, std::memory_order_release);
    }

    void respond(const http::Request& request, http::Reply& reply) override {
        if (http::targetPath(request.target) != "/saying/") {
            reply.status = 404;
            reply.body = notFound_;
            return;
        }
        // Each thread renders into its own buffer, which keeps its room from
        // one answer to the next, as does the cookie's.
        thread_local std::string page;
        thread_local std::string cookie;
        thread_local pages::RandomSource random(shared_.next());
        const collections::SayingStore& current = *threadStore().store;
        const pages::SayingChoice choice = pages::chooseSaying(
            current, std::span(request.cookies.data(), request.cookieCount), dealer_, random);
        const collections::SayingStore::Entry entry = current[choice.index];
        pages::renderSayingPage(entry.saying, entry.author, entry.needsEscaping, page);
        cookie = choice.setCookie;
        reply.body = page;
        reply.setCookie = cookie;
    }

    // A thread that serves nothing for a while still lets a replaced store go.
    void tick() override { threadStore(); }

private:
    struct ThreadStore {
        const Pages* owner = nullptr;
        std::uint64_t generation = 0;
        std::shared_ptr<const collections::SayingStore> store;
    };

    // This thread's store, taken again when a reload has replaced it.
    ThreadStore& threadStore() {
        thread_local ThreadStore mine;
        const std::uint64_t now = generation_.load(std::memory_order_acquire);
        if (mine.owner != this || mine.generation != now || mine.store == nullptr) {
            const std::lock_guard lock(mutex_);
            mine.owner = this;
            mine.generation = generation_.load(std::memory_order_relaxed);
            mine.store = store_;
        }
        return mine;
    }

    const Dealer dealer_;
    pages::RandomSource shared_;
    std::mutex mutex_;
    std::shared_ptr<const collections::SayingStore> store_;
    std::atomic<std::uint64_t> generation_{1};
    const std::string notFound_ = errorPage("Not found: the sayings are at /saying/");
};

SayingsServer::SayingsServer(std::vector<int> listenFds, const ServerSettings& settings,
                             std::shared_ptr<const collections::SayingStore> store,
                             http::AccessLog* accessLog)
    : pages_(std::make_unique<Pages>(settings.deckKey, std::move(store))),
      engine_(std::make_unique<http::Engine>(std::move(listenFds), settings.engine, *pages_,
                                             accessLog, settings.tls)) {}

void SayingsServer::replaceTls(http::TlsContext tls) {
    engine_->replaceTls(std::move(tls));
}

SayingsServer::~SayingsServer() {
    // The engine's threads answer from the pages: they stop first.
    engine_.reset();
}

void SayingsServer::replaceStore(std::shared_ptr<const collections::SayingStore> store) {
    pages_->replaceStore(std::move(store));
}

void SayingsServer::stopAccepting() {
    engine_->stopAccepting();
}

bool SayingsServer::waitForAnswers(std::chrono::milliseconds limit) {
    return engine_->waitForAnswers(limit);
}

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace zorivel::sayings

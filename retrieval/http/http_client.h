#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "retrieval/http/client_options.h"
#include "retrieval/http/http_error.h"

namespace zorivel::http {

struct Url;

// HTTP/1.1 client for one page at a time: keeps at most one connection open
// between requests, and its cookies, TLS sessions and the address each
// server last answered on in memory for as long as it lives.
//
// get() blocks its calling thread; cancel() may be called from any other
// thread. The work handlers run on the thread that called get(), from inside
// it, each once the bytes that gave rise to it have been read; an exception
// they throw ends the request and leaves get() with it.
class HttpClient {
public:
    // Only reading a body is work, in runs: the whole body, or one chunk's
    // data. Any handler may be left empty.
    struct WorkHandlers {
        // A run begins; its expected size, 0 when it runs until the close.
        std::function<void(std::int64_t expected)> begin;
        // The bytes of the run taken so far.
        std::function<void(std::int64_t count)> progress;
        // The run has ended, taken whole or cut off by a failure.
        std::function<void()> end;
    };

    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Fetches the address ("http://host[:port]/path", or https:// over TLS
    // with the server's certificate checked) and returns the body's
    // bytes. Only a final 2xx answer without a Location is a page; everything
    // else throws HttpError. A call while another runs is refused.
    std::string get(std::string_view address);
    // The same for an address already read with parseUrl.
    std::string get(const Url& url);

    // Ends the running request at once: its wait wakes and get() throws
    // RequestCancelled. When no request runs, the next get() ends the same
    // way as it starts, before it touches the network: so an owner that goes
    // away just after handing a get() to another thread is never kept
    // waiting for it. One cancel ends one request; the get() after it runs
    // as usual.
    void cancel();
    // Ends the running request, if one runs, as cancel() does; otherwise
    // does nothing. For a caller reacting to a request's own work events,
    // which it may handle after that request has ended: such a late cancel
    // must not end the next request.
    void cancelRunning();

    // Not while a request runs.
    void setWorkHandlers(WorkHandlers handlers);
    const WorkHandlers& workHandlers() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorivel::http

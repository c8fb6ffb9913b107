#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "retrieval/http/client_options.h"
#include "retrieval/http/http_error.h"
#include "retrieval/http/work.h"

namespace zorivel::http {

struct Url;

// HTTP/1.1 client for one page at a time: keeps at most one connection open
// between requests, and its cookies in memory for as long as it lives.
//
// get() blocks its calling thread; cancel() may be called from any other
// thread. The work handlers run on the thread that called get(), from inside
// it; an exception they throw ends the request and leaves get() with it.
class HttpClient {
public:
    using WorkBeginHandler =
        std::function<void(HttpClient& sender, TWorkMode mode, std::int64_t workCountMax)>;
    using WorkHandler =
        std::function<void(HttpClient& sender, TWorkMode mode, std::int64_t workCount)>;
    using WorkEndHandler = std::function<void(HttpClient& sender, TWorkMode mode)>;

    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Fetches the address ("http://host[:port]/path") and returns the body's
    // bytes. Only a final 2xx answer without a Location is a page; everything
    // else throws HttpError. A call while another runs is refused.
    std::string get(std::string_view address);
    // The same for an address already read with parseUrl.
    std::string get(const Url& url);

    // Ends the running request at once: its wait wakes and get() throws
    // RequestCancelled. Does nothing when no request runs.
    void cancel();

    WorkBeginHandler OnWorkBegin;
    WorkHandler OnWork;
    WorkEndHandler OnWorkEnd;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorivel::http

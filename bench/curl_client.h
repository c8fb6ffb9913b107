#pragma once

#include <string>

namespace zorivel::bench {

// The peer: one libcurl easy handle that writes each body into a string,
// reserved as our client reserves its own. A handle keeps its connection
// between transfers, as ours does.
class CurlClient {
public:
    // With caFile, https:// is checked against that authority alone, as
    // ours is with SSL_CERT_FILE; the rest of libcurl's TLS as it comes.
    explicit CurlClient(const std::string& caFile = {});
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // The body of a 200 answer, in a string of its own as ours returns it;
    // throws on any failure.
    std::string get(const std::string& url);

    // What the write callback needs: the handle, for the announced length.
    struct Target {
        void* handle = nullptr;
        std::string body;
    };

private:
    void* handle_;
    Target target_;
};

// Once per process, before any handle.
void initCurl();

}  // namespace zorivel::bench

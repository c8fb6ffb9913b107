#include "bench/curl_client.h"

#include <curl/curl.h>

#include <stdexcept>
#include <utility>

#include "retrieval/http/client_options.h"

namespace zorivel::bench {

namespace {

// The body is stored as our response reader stores it, so that the figures
// compare the transfers and not two ways of growing a string: an announced
// length is reserved before the first byte; a body of unknown length that
// outgrows an ordinary page (1 MiB) gets the body limit's room at once.
void reserveAsOursDoes(CURL* handle, std::string& body, std::size_t adding) {
    if (body.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            body.reserve(static_cast<std::size_t>(length));
            return;
        }
    }
    constexpr std::size_t kLargeBody = 1024 * 1024;
    const std::size_t needed = body.size() + adding;
    if (needed > body.capacity() && needed > kLargeBody)
        body.reserve(http::Limits::maxBody);
}

std::size_t append(char* data, std::size_t size, std::size_t count, void* client) {
    auto& target = *static_cast<CurlClient::Target*>(client);
    reserveAsOursDoes(static_cast<CURL*>(target.handle), target.body, size * count);
    target.body.append(data, size * count);
    return size * count;
}

}  // namespace

void initCurl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("curl_global_init failed");
}

CurlClient::CurlClient(const std::string& caFile) : handle_(curl_easy_init()) {
    if (handle_ == nullptr)
        throw std::runtime_error("curl_easy_init failed");
    target_.handle = handle_;
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &target_);
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 1L);
    if (!caFile.empty())
        curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile.c_str());
}

CurlClient::~CurlClient() {
    curl_easy_cleanup(handle_);
}

std::string CurlClient::get(const std::string& url) {
    target_.body = std::string();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    if (const CURLcode rc = curl_easy_perform(handle_); rc != CURLE_OK)
        throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
    return std::move(target_.body);
}

}  // namespace zorivel::bench

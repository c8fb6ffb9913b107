#include "bench/curl_client.h"

#include <curl/curl.h>

#include <stdexcept>
#include <utility>

namespace zorivel::bench {

namespace {

std::size_t append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

}  // namespace

void initCurl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("curl_global_init failed");
}

CurlClient::CurlClient() : handle_(curl_easy_init()) {
    if (handle_ == nullptr)
        throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 1L);
}

CurlClient::~CurlClient() {
    curl_easy_cleanup(handle_);
}

std::string CurlClient::get(const std::string& url) {
    body_ = std::string();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    if (const CURLcode rc = curl_easy_perform(handle_); rc != CURLE_OK)
        throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
    return std::move(body_);
}

}  // namespace zorivel::bench

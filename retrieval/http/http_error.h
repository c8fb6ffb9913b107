#pragma once

#include <stdexcept>
#include <string>

namespace zorivel::http {

// Every failure of a request. The message says what went wrong in words a
// user can act on: the host, the status, the limit.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server answered, but not with a page: an error status or a redirect.
class HttpStatusError : public HttpError {
public:
    using HttpError::HttpError;
};

// The request was cancelled from another thread.
class RequestCancelled : public HttpError {
public:
    RequestCancelled() : HttpError("request cancelled") {}
};

}  // namespace zorivel::http

#pragma once

// The request and response records of the URL-session stand-in (http_session.h). Nothing here
// names libcurl; the mapping lives in http_session.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik {

using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to ASCII case.
std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name);

// Whether a validator (an entity tag or a Last-Modified date) may be kept and sent back as it
// came (If-Range, If-None-Match): it holds no control character (C0, DEL). One that does would
// end the request's header line early and smuggle in a header of its own, so it is no validator
// at all: every place that stores or sends one asks here and drops what fails.
bool isSafeValidator(std::string_view value);

struct HttpRequest {
    std::string url;
    HttpHeaderFields headers;
    // Seconds without any byte arriving (or, before the first, since the request started) after
    // which the request fails as timed out.
    double timeoutInterval = 45;
    // "GET" or "POST". A POST carries `body` (only a data task sends one).
    std::string httpMethod = "GET";
    std::string body;

    // Replaces any field of that name.
    void setValue(std::string name, std::string value);
    std::optional<std::string> value(std::string_view name) const { return headerValue(headers, name); }
};

struct HttpResponse {
    int statusCode = 0;
    // The URL that answered (after the redirects that were followed).
    std::string url;
    // 1 for HTTP/1.x, 2 for HTTP/2.
    int httpVersion = 1;
    HttpHeaderFields headers;

    std::optional<std::string> value(std::string_view name) const { return headerValue(headers, name); }
};

}  // namespace zorvik

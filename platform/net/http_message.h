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

#include "platform/net/http_message.h"

#include <algorithm>
#include <cctype>

namespace zorvik {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

void HttpRequest::setValue(std::string name, std::string value) {
    std::erase_if(headers, [&](const auto& field) { return sameName(field.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace zorvik

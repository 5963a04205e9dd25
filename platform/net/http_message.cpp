/*
 * Looks up header fields by ASCII-case-blind name, screens validators for control bytes, and sets
 * request fields so that each name is held once.
 */
#include "platform/net/http_message.h"

#include <algorithm>
#include <cctype>

namespace zorvik {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The casts to unsigned char keep bytes above 0x7f valid for tolower. Names of different
    // lengths never match.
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

bool isSafeValidator(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text in a validator is kept.
        return byte < 0x20 || byte == 0x7f;
    });
}

void HttpRequest::setValue(std::string name, std::string value) {
    // Every earlier field of the name, in any case, goes before the new one is added at the end.
    std::erase_if(headers, [&](const auto& field) { return sameName(field.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace zorvik

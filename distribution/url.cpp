#include "distribution/url.h"

#include <arpa/inet.h>

#include <algorithm>

namespace zorvik {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// True when every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// well-formed percent escape.
bool validChars(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validIPLiteral(std::string_view inside) {
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const auto dot = inside.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        for (std::size_t i = 1; i < dot; ++i)
            if (!isHex(inside[i])) return false;
        const auto rest = inside.substr(dot + 1);
        return rest.find('%') == std::string_view::npos && validChars(rest, ":");
    }
    if (inside.size() >= INET6_ADDRSTRLEN) return false;
    const std::string address(inside);
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace

std::optional<std::string_view> Url::leadingScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
    return text.substr(0, colon);
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;

    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;
    const auto range = [text](std::string_view part) {
        return Range{static_cast<std::size_t>(part.data() - text.data()), part.size()};
    };

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!validChars(fragment, ":@/?")) return std::nullopt;
        url.fragment_ = range(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!validChars(query, ":@/?")) return std::nullopt;
        url.query_ = range(query);
        rest = rest.substr(0, question);
    }
    // A scheme is present when a ":" comes before any "/"; a relative reference whose first
    // segment holds a colon is not well formed.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        const auto scheme = rest.substr(0, colon);
        if (!validScheme(scheme)) return std::nullopt;
        url.scheme_ = range(scheme);
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        const auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = rest.substr(std::min(end, rest.size()));

        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            if (!validChars(userinfo, ":")) return std::nullopt;
            const auto colon = userinfo.find(':');
            url.user_ = range(userinfo.substr(0, colon));
            if (colon != std::string_view::npos) url.password_ = range(userinfo.substr(colon + 1));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::optional<std::string_view> port;
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            const auto inside = authority.substr(1, close - 1);
            if (!validIPLiteral(inside)) return std::nullopt;
            host = inside;
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else {
            if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
                host = authority.substr(0, colon);
                port = authority.substr(colon + 1);
            }
            if (!validChars(host, "")) return std::nullopt;
        }
        if (!host.empty()) url.host_ = range(host);
        // An empty port ("h:/") means the scheme's default, the same as none (RFC 3986 3.2.3).
        if (port && !port->empty()) {
            if (port->size() > 5) return std::nullopt;
            int value = 0;
            for (char c : *port) {
                if (!isDigit(c)) return std::nullopt;
                value = value * 10 + (c - '0');
            }
            if (value > 65535) return std::nullopt;
            url.port_ = value;
        }
    }
    if (!validChars(rest, ":@/")) return std::nullopt;
    url.path_ = range(rest);
    return url;
}

}  // namespace zorvik

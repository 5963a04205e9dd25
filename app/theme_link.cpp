/*
 * Parses links of the zorvik scheme into actions without side effects. Link::read keeps the raw
 * text and, through Url::parse, the URL if there is one. The three themeLinkAction overloads
 * narrow the case step by step, and the Url one reads the query through queryItems.
 */
#include "app/theme_link.h"

#include "distribution/theme_id.h"

namespace zorvik {
namespace {

// Maps one hex digit to its value; any character that is not a digit or a lowercase letter is
// treated as an uppercase letter.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Url::parse admits only well-formed escapes, so every "%" starts one.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" with fewer than two characters after it is copied as it is; otherwise the two
        // digits become one byte, so "a%20b" gives "a b".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

Link::Link(Url url) : text_(url.text()), url_(std::move(url)) {}

std::optional<Link> Link::read(std::string_view text) {
    if (!Url::leadingScheme(text)) return std::nullopt;
    return Link(std::string(text), Url::parse(text));
}

// Empty items are kept: the query "x&&theme=a%20b" gives x with no value, an empty name with no
// value, and theme with the value "a b".
std::vector<QueryItem> queryItems(const Url& url) {
    std::vector<QueryItem> items;
    const auto query = url.query();
    if (!query) return items;
    std::size_t start = 0;
    for (;;) {
        const auto end = query->find('&', start);
        const auto item = query->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = item.find('=');
        QueryItem decoded{percentDecoded(item.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) decoded.value = percentDecoded(item.substr(equals + 1));
        items.push_back(std::move(decoded));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

ThemeLinkAction themeLinkAction(const Url& url) {
    using Kind = ThemeLinkAction::Kind;
    if (url.scheme() != "zorvik") return {};
    if (url.host() != "v1" || url.path() != "/apply") return {Kind::openGallery, {}};
    // Only the first "theme" item counts: if it has no "=", the gallery opens even when a later
    // item has a value.
    for (auto& item : queryItems(url)) {
        if (item.name != "theme") continue;
        if (!item.value) return {Kind::openGallery, {}};
        // The value is outside input that becomes a catalog key and a folder name: only a valid
        // identifier goes on.
        const Kind kind = isValidThemeID(*item.value) ? Kind::apply : Kind::refuse;
        return {kind, std::move(*item.value)};
    }
    return {Kind::openGallery, {}};
}

ThemeLinkAction themeLinkAction(const Link& link) {
    if (link.url()) return themeLinkAction(*link.url());
    // Reached when the text has a scheme but Url::parse gave no URL; only the scheme zorvik makes
    // the link malformed.
    if (Url::leadingScheme(link.text()) == "zorvik") return {ThemeLinkAction::Kind::malformed, {}};
    return {};
}

ThemeLinkAction themeLinkAction(std::string_view text) {
    const auto link = Link::read(text);
    return link ? themeLinkAction(*link) : ThemeLinkAction{};
}

}  // namespace zorvik

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// A URL or relative reference (RFC 3986) whose components are kept exactly as written: no case
// folding, no default port, no percent-decoding. The network policy compares origins by these
// written components, which general URL libraries normalise away.
class Url {
public:
    // Nothing when the text is not a well-formed URI reference (empty text, spaces, non-ASCII,
    // a bad percent escape, a malformed authority or port).
    static std::optional<Url> parse(std::string_view text);
    // The scheme `text` begins with (a letter, then letters, digits, "+", "-" and ".", ended by
    // ":"), whether or not the rest is well formed; none when it begins with no scheme.
    static std::optional<std::string_view> leadingScheme(std::string_view text);

    const std::string& text() const { return text_; }
    // Each optional component is absent when the text has no such part; present but empty
    // ("https://h/#") is not the same as absent. Views point into text().
    std::optional<std::string_view> scheme() const { return part(scheme_); }
    std::optional<std::string_view> user() const { return part(user_); }
    std::optional<std::string_view> password() const { return part(password_); }
    // An IP-literal host is given without its brackets ("::1"); an empty host counts as none.
    std::optional<std::string_view> host() const { return part(host_); }
    std::optional<int> port() const { return port_; }
    std::string_view path() const { return *part(path_); }
    std::optional<std::string_view> query() const { return part(query_); }
    std::optional<std::string_view> fragment() const { return part(fragment_); }

    // URLs are equal when their full texts are.
    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    // Components are kept as ranges of text_, so a URL costs one string however many parts it has.
    struct Range {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    Url() = default;
    std::optional<std::string_view> part(const std::optional<Range>& range) const {
        if (!range) return std::nullopt;
        return std::string_view(text_).substr(range->start, range->length);
    }

    std::string text_;
    std::optional<Range> scheme_, user_, password_, host_, path_, query_, fragment_;
    std::optional<int> port_;
};

}  // namespace zorvik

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

    const std::string& text() const { return text_; }
    // Each optional component is absent when the text has no such part; present but empty
    // ("https://h/#") is not the same as absent.
    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    // An IP-literal host is given without its brackets ("::1"); an empty host counts as none.
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<int>& port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // URLs are equal when their full texts are.
    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url() = default;
    std::string text_;
    std::optional<std::string> scheme_, user_, password_, host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_, fragment_;
};

}  // namespace zorvik

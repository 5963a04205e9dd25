#pragma once

// The grammar of the "zorvik" URL scheme: pure functions of the text, so the road from a link to
// its effect is decided in one place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/url.h"

namespace zorvik {

// A link as it reached the application: its text and, when the text is a well-formed URL, that
// URL. A link of the scheme that is no well-formed URL still travels the link road, which refuses
// it in words instead of dropping it.
class Link {
public:
    // Every URL is a link.
    Link(Url url);
    // None when the text does not begin with a scheme (Url::leadingScheme).
    static std::optional<Link> read(std::string_view text);

    const std::string& text() const { return text_; }
    const std::optional<Url>& url() const { return url_; }

    bool operator==(const Link&) const = default;

private:
    Link(std::string text, std::optional<Url> url) : text_(std::move(text)), url_(std::move(url)) {}

    std::string text_;
    std::optional<Url> url_;
};

// What one link asks of the application.
struct ThemeLinkAction {
    enum class Kind {
        ignore,       // not a link of the scheme: nothing changes
        openGallery,  // a URL of the scheme that asks for no theme
        apply,        // download (when needed) and apply `themeID` on every display
        refuse,       // asks for `themeID`, which is no valid theme identifier
        malformed,    // a link of the scheme that is no well-formed URL: refused, as `refuse` is
    };
    Kind kind = Kind::ignore;
    std::string themeID;  // apply and refuse: the decoded "theme" value

    bool operator==(const ThemeLinkAction&) const = default;
};

// Scheme "zorvik" (exactly), host "v1", path "/apply" and a first "theme" item with a value
// applies that value; any other URL of the scheme opens the gallery; another scheme is ignored.
ThemeLinkAction themeLinkAction(const Url& url);
// A link of the scheme "zorvik" whose text is no well-formed URL is malformed; one of another
// scheme, or text without a scheme, is ignored.
ThemeLinkAction themeLinkAction(const Link& link);
ThemeLinkAction themeLinkAction(std::string_view text);

// One item of a URL's query: the parts before and after its first "=", percent-decoded ("+" is
// kept as "+"); no value when the item has no "=".
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};
// The query split on "&"; none without a query.
std::vector<QueryItem> queryItems(const Url& url);

}  // namespace zorvik

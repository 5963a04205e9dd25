#pragma once

// The grammar of the "zorvik" URL scheme and of the arguments a later launch hands over: pure
// functions of the text, so the road from a link to its effect is decided in one place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/url.h"

namespace zorvik {

// What one URL asks of the application.
struct ThemeLinkAction {
    enum class Kind {
        ignore,       // not a URL of the scheme: nothing changes
        openGallery,  // a URL of the scheme that asks for no theme
        apply,        // download (when needed) and apply `themeID` on every display
        refuse,       // asks for `themeID`, which is no valid theme identifier
    };
    Kind kind = Kind::ignore;
    std::string themeID;  // apply and refuse: the decoded "theme" value

    bool operator==(const ThemeLinkAction&) const = default;
};

// Scheme "zorvik" (exactly), host "v1", path "/apply" and a first "theme" item with a value
// applies that value; any other URL of the scheme opens the gallery; another scheme is ignored.
ThemeLinkAction themeLinkAction(const Url& url);
// Text that is no well-formed URL is ignored.
ThemeLinkAction themeLinkAction(std::string_view text);

// One item of a URL's query: the parts before and after its first "=", percent-decoded ("+" is
// kept as "+"); no value when the item has no "=".
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};
// The query split on "&"; none without a query.
std::vector<QueryItem> queryItems(const Url& url);

// What a later launch's arguments ask of the primary, in their order.
struct LaunchRequest {
    enum class Kind { openURL, showSettings, showGallery, showWelcome };
    Kind kind = Kind::openURL;
    std::optional<Url> url;  // openURL only
};
// Every argument that reads as a URL with a scheme opens it; "--settings", "--gallery" and
// "--welcome" ask for their windows; everything else is dropped.
std::vector<LaunchRequest> forwardedRequests(const std::vector<std::string>& arguments);
// The URLs among the process's own arguments (without its name), which reach the open-URLs
// handler at launch; its windows' switches are read by the start-up instead.
std::vector<Url> launchURLs(const std::vector<std::string>& arguments);

}  // namespace zorvik

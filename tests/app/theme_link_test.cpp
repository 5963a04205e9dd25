/*
 * Tests how link text becomes a theme action and how the text is split. themeLinkAction turns URL
 * text into a kind (apply, openGallery, refuse or malformed) and a theme identifier. queryItems
 * splits a parsed URL's query into names and optional values. Url::leadingScheme and Link::read
 * decide which text counts as a link at all.
 */
#include "app/theme_link.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Kind = ThemeLinkAction::Kind;

TEST(ThemeLinkTest, GrammarTable) {
    struct Case {
        const char* url;
        ThemeLinkAction expected;
    };
    // Only the first query item named exactly "theme" counts, and names are percent-decoded before
    // they are matched, as "th%65me" shows. A first "theme" with no value means openGallery, even
    // when a later one has a value. The host ("V1"), the path ("apply/") and the slashes must
    // match exactly.
    const std::vector<Case> cases = {
        {"zorvik://v1/apply?theme=living_jungle_pond_v2", {Kind::apply, "living_jungle_pond_v2"}},
        {"zorvik://v1/apply?theme=a&theme=b", {Kind::apply, "a"}},
        {"zorvik://v1/apply?other=1&theme=b", {Kind::apply, "b"}},
        {"zorvik://v1/apply?th%65me=x", {Kind::apply, "x"}},
        {"zorvik://v1/apply?theme=a%5Fb", {Kind::apply, "a_b"}},
        {"zorvik://v1/apply?theme=x#frag", {Kind::apply, "x"}},
        {"zorvik://v1/apply", {Kind::openGallery, ""}},
        {"zorvik://v1/apply?", {Kind::openGallery, ""}},
        {"zorvik://v1/apply?theme", {Kind::openGallery, ""}},
        {"zorvik://v1/apply?theme&theme=b", {Kind::openGallery, ""}},
        {"zorvik://v1/apply?themes=x", {Kind::openGallery, ""}},
        {"zorvik://v1/apply/?theme=x", {Kind::openGallery, ""}},
        {"zorvik://v1/other?theme=x", {Kind::openGallery, ""}},
        {"zorvik://v2/apply?theme=x", {Kind::openGallery, ""}},
        {"zorvik://V1/apply?theme=x", {Kind::openGallery, ""}},
        {"zorvik:/v1/apply?theme=x", {Kind::openGallery, ""}},
        {"zorvik:///apply?theme=x", {Kind::openGallery, ""}},
        {"zorvik:", {Kind::openGallery, ""}},
        // Values that are no theme identifier never go on.
        {"zorvik://v1/apply?theme=", {Kind::refuse, ""}},
        {"zorvik://v1/apply?theme=..%2F..", {Kind::refuse, "../.."}},
        {"zorvik://v1/apply?theme=a+b", {Kind::refuse, "a+b"}},
        {"zorvik://v1/apply?theme=A", {Kind::refuse, "A"}},
        {"zorvik://v1/apply?theme=%00", {Kind::refuse, std::string(1, '\0')}},
        // Text of the scheme that is no well-formed URL: a bad escape, a raw space or tab, raw
        // control characters, raw non-ASCII, a bad port.
        {"zorvik://v1/apply?theme=%zz", {Kind::malformed, ""}},
        {"zorvik://v1/apply?theme=a b", {Kind::malformed, ""}},
        {"zorvik://v1/apply?theme=a\tb", {Kind::malformed, ""}},
        {"zorvik://v1/apply?theme=a\nzorvik: b", {Kind::malformed, ""}},
        {"zorvik://v1/apply?theme=caf\u00e9", {Kind::malformed, ""}},
        {"zorvik://v1:x/apply?theme=a", {Kind::malformed, ""}},
        {"zorvik: ", {Kind::malformed, ""}},
        // Another scheme (well formed or not), a scheme in another case, no scheme: ignored.
        {"ZORVIK://v1/apply?theme=x", {}},
        {"ZORVIK://v1/apply?theme=a b", {}},
        {"https://v1/apply?theme=x", {}},
        {"https://v1/apply?theme=a b", {}},
        {"//v1/apply?theme=x", {}},
        {"zorvik //v1/apply?theme=x", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto action = themeLinkAction(std::string_view(c.url));
        // The kinds are compared as ints so that a failure prints a plain number.
        EXPECT_EQ(static_cast<int>(action.kind), static_cast<int>(c.expected.kind)) << c.url;
        EXPECT_EQ(action.themeID, c.expected.themeID) << c.url;
    }
}

TEST(ThemeLinkTest, QueryItemsKeepPlusAndTellEmptyFromMissingValues) {
    // The escaped "=" and "&" are decoded only after the query is split, so here they become a
    // name and a value. "a+b" stays as written, and the last item has an empty name.
    const auto url = Url::parse("zorvik://v1/apply?a+b=c+d&e=&f&%3D=%26&=g");
    ASSERT_TRUE(url);
    const auto items = queryItems(*url);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].name, "a+b");
    EXPECT_EQ(items[0].value, "c+d");
    // "e=" gives an empty value, while "f" with no "=" gives no value at all (nullopt).
    EXPECT_EQ(items[1].value, "");
    EXPECT_EQ(items[2].name, "f");
    EXPECT_EQ(items[2].value, std::nullopt);
    EXPECT_EQ(items[3].name, "=");
    EXPECT_EQ(items[3].value, "&");
    EXPECT_EQ(items[4].name, "");
    EXPECT_EQ(items[4].value, "g");
    EXPECT_TRUE(queryItems(*Url::parse("zorvik://v1/apply")).empty());
}

TEST(ThemeLinkTest, ALinkIsTextBeginningWithAScheme) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        bool wellFormed;
    };
    // A scheme must start with a letter, may go on with letters, digits, '+', '-' or '.', and must
    // end at the first ':'. So "1x:y", ":x" and "not a url:" have none.
    const std::vector<Case> cases = {
        {"zorvik://v1/apply?theme=a", "zorvik", true},
        {"zorvik://v1/apply?theme=a b", "zorvik", false},
        {"mailto:x@y", "mailto", true},
        {"git+ssh://h/p", "git+ssh", true},
        {"x-1.2:", "x-1.2", true},
        {"not a url:", std::nullopt, false},
        {"1x:y", std::nullopt, false},
        {":x", std::nullopt, false},
        {"/a/path", std::nullopt, false},
        {"--gallery", std::nullopt, false},
        {"plain", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto scheme = Url::leadingScheme(c.text);
        EXPECT_EQ(scheme ? std::optional<std::string>(*scheme) : std::nullopt, c.scheme);
        const auto link = Link::read(c.text);
        // Link::read succeeds exactly when there is a scheme and keeps the text as given. url() is
        // present only when that text is also a well-formed URL.
        ASSERT_EQ(link.has_value(), c.scheme.has_value());
        if (!link) continue;
        EXPECT_EQ(link->text(), c.text);
        EXPECT_EQ(link->url().has_value(), c.wellFormed);
    }
}

}  // namespace
}  // namespace zorvik

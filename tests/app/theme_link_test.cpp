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
        // Another scheme, a scheme in another case, no scheme, malformed text: ignored.
        {"ZORVIK://v1/apply?theme=x", {}},
        {"https://v1/apply?theme=x", {}},
        {"//v1/apply?theme=x", {}},
        {"zorvik://v1/apply?theme=%zz", {}},
        {"zorvik://v1/apply?theme=a b", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto action = themeLinkAction(std::string_view(c.url));
        EXPECT_EQ(static_cast<int>(action.kind), static_cast<int>(c.expected.kind)) << c.url;
        EXPECT_EQ(action.themeID, c.expected.themeID) << c.url;
    }
}

TEST(ThemeLinkTest, QueryItemsKeepPlusAndTellEmptyFromMissingValues) {
    const auto url = Url::parse("zorvik://v1/apply?a+b=c+d&e=&f&%3D=%26&=g");
    ASSERT_TRUE(url);
    const auto items = queryItems(*url);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].name, "a+b");
    EXPECT_EQ(items[0].value, "c+d");
    EXPECT_EQ(items[1].value, "");
    EXPECT_EQ(items[2].name, "f");
    EXPECT_EQ(items[2].value, std::nullopt);
    EXPECT_EQ(items[3].name, "=");
    EXPECT_EQ(items[3].value, "&");
    EXPECT_EQ(items[4].name, "");
    EXPECT_EQ(items[4].value, "g");
    EXPECT_TRUE(queryItems(*Url::parse("zorvik://v1/apply")).empty());
}

TEST(ThemeLinkTest, ForwardedArgumentsBecomeRequestsInOrder) {
    const auto requests = forwardedRequests({"--gallery", "zorvik://v1/apply?theme=a", "plain", "/a/path", "--theme",
                                             "https://example.org/x", "--settings", "not a url:", "mailto:x@y",
                                             "--welcome"});
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].kind, LaunchRequest::Kind::showGallery);
    EXPECT_EQ(requests[1].url->text(), "zorvik://v1/apply?theme=a");
    EXPECT_EQ(requests[2].url->text(), "https://example.org/x");
    EXPECT_EQ(requests[3].kind, LaunchRequest::Kind::showSettings);
    EXPECT_EQ(requests[4].url->text(), "mailto:x@y");
    EXPECT_EQ(requests[5].kind, LaunchRequest::Kind::showWelcome);
    EXPECT_FALSE(requests[5].url);

    const auto urls = launchURLs({"--settings", "zorvik://v1/apply?theme=b", "--gallery", "--welcome"});
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text(), "zorvik://v1/apply?theme=b");
}

}  // namespace
}  // namespace zorvik

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "distribution/catalog_records.h"
#include "distribution/distribution_error.h"
#include "distribution/network_policy.h"
#include "distribution/url.h"
#include "distribution/version_number.h"

namespace zorvik {
namespace {

using Parts = std::vector<std::int64_t>;

TEST(VersionNumberTest, ParsesPiecesAndTurnsMalformedOnesIntoZero) {
    const struct {
        const char* text;
        Parts parts;
    } cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"1..3", {1, 3}},
        {".5", {5}},
        {"4.", {4}},
        {"", {}},
        {"1.2b", {1, 0}},
        {"1.-2", {1, -2}},
        {"+7.08", {7, 8}},
        {"1. 2", {1, 0}},
        {"x.+.-", {0, 0, 0}},
        {"9223372036854775807.-9223372036854775808", {INT64_MAX, INT64_MIN}},
        {"9223372036854775808", {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionNumber(c.text).parts(), c.parts) << '"' << c.text << '"';
}

TEST(VersionNumberTest, OrdersComponentWiseWithMissingComponentsAsZero) {
    const struct {
        const char* left;
        const char* right;
        int order;  // -1 less, 0 equal, 1 greater
    } cases[] = {
        {"1.2", "1.2.0", 0},  {"1.2", "1.02", 0},   {"1.10", "1.9", 1}, {"2", "1.99.99", 1},
        {"", "0", 0},         {"", "0.0.0", 0},     {"1.2b", "1.1", -1}, {"1.-2", "1", -1},
        {"1.4", "1.4.0.1", -1}, {"10", "9.9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const VersionNumber a(c.left), b(c.right);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a >= b, c.order >= 0);
        EXPECT_EQ(b < a, c.order > 0);
    }
}

TEST(VersionNumberTest, RequiresNewerAppComparesTheAppVersionOnTheLeft) {
    auto theme = CatalogTheme::fromJSON(testing::themeJSON("a"));
    theme.minAppVersion = "1.4.0";
    EXPECT_FALSE(theme.requiresNewerApp("1.4"));
    EXPECT_TRUE(theme.requiresNewerApp("1.3.9"));
    EXPECT_FALSE(theme.requiresNewerApp("1.10"));
    EXPECT_TRUE(theme.requiresNewerApp(""));
}

TEST(UrlTest, KeepsComponentsAsWritten) {
    const auto url = Url::parse("HTTPS://User:pw@Catalog.Example:0443/a/B%20c?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->user(), "User");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "Catalog.Example");
    EXPECT_EQ(url->port(), 443);
    EXPECT_EQ(url->path(), "/a/B%20c");
    EXPECT_EQ(url->query(), "q=1&r");
    EXPECT_EQ(url->fragment(), "frag");

    const auto plain = Url::parse("https://h");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->port() || plain->user() || plain->password() || plain->query() || plain->fragment());
    EXPECT_EQ(plain->path(), "");
    EXPECT_EQ(Url::parse("https://h/#")->fragment(), "");
    EXPECT_EQ(Url::parse("http://[::1]:8080/x")->host(), "::1");
    EXPECT_EQ(Url::parse("https://h:/x")->port(), std::nullopt);
    EXPECT_EQ(Url::parse("https:///x")->host(), std::nullopt);
}

TEST(UrlTest, ParsesReferencesAndRefusesMalformedText) {
    for (const char* good : {"themes/a.zip", "/themes/a.zip", "//h/x", "?q", "mailto:a@b", "https://h/a:b@c",
                             "https://[v1.x]/", "https://h/%41"})
        EXPECT_TRUE(Url::parse(good)) << good;
    for (const char* bad : {"", "https://h/a b", "https://h/\xC3\xA9", "https://h/%4", "https://h/%zz",
                            "https://h:99999/", "https://h:8a/", "https://[::1/", "https://[1::2::3]/",
                            "https://[::1]x/", "1http://h/", "https://h\\x/", "https://h/a\"b", "a:b:c:d/e{"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

enum class Verdict { pass, unsafe };

void expectPolicy(const NetworkPolicy& policy, std::string_view text, Verdict verdict) {
    SCOPED_TRACE(std::string(text));
    if (verdict == Verdict::pass) {
        EXPECT_NO_THROW(policy.validate(text));
        return;
    }
    try {
        policy.validate(text);
        ADD_FAILURE() << "accepted";
    } catch (const DistributionError& error) {
        EXPECT_EQ(error.kind(), DistributionError::Kind::unsafeURL);
    }
}

TEST(NetworkPolicyTest, AcceptsOnlyTheOriginAsWritten) {
    const NetworkPolicy policy(*Url::parse("https://cdn.zorvik.test/catalog/"));
    const struct {
        const char* url;
        Verdict verdict;
    } cases[] = {
        {"https://cdn.zorvik.test/themes/a.zip?sig=x%2F1", Verdict::pass},
        {"https://cdn.zorvik.test", Verdict::pass},
        {"https://cdn.zorvik.test:443/themes/a.zip", Verdict::unsafe},  // explicit default port
        {"http://cdn.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"HTTPS://cdn.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"https://user@cdn.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"https://:pw@cdn.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"https://cdn.zorvik.test/themes/a.zip#top", Verdict::unsafe},
        {"https://cdn.zorvik.test/#", Verdict::unsafe},
        {"https://CDN.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"https://cdn.zorvik.test.evil.test/a.zip", Verdict::unsafe},
        {"https://other.test/a.zip", Verdict::unsafe},
        {"https:///a.zip", Verdict::unsafe},
        {"https:a.zip", Verdict::unsafe},
        {"/themes/a.zip", Verdict::unsafe},
        {"//cdn.zorvik.test/themes/a.zip", Verdict::unsafe},
        {"ftp://cdn.zorvik.test/a.zip", Verdict::unsafe},
        {"https://cdn.zorvik.test/a b", Verdict::unsafe},  // does not parse at all
    };
    for (const auto& c : cases) expectPolicy(policy, c.url, c.verdict);

    const NetworkPolicy withPort(*Url::parse("https://cdn.zorvik.test:8443"));
    expectPolicy(withPort, "https://cdn.zorvik.test:8443/a", Verdict::pass);
    expectPolicy(withPort, "https://cdn.zorvik.test/a", Verdict::unsafe);
    expectPolicy(withPort, "https://cdn.zorvik.test:8444/a", Verdict::unsafe);

    const NetworkPolicy withoutHost(*Url::parse("https:/catalog/"));
    expectPolicy(withoutHost, "https://cdn.zorvik.test/a", Verdict::unsafe);
}

TEST(NetworkPolicyTest, PlainHttpOnlyToLiteralLoopbackInDevelopment) {
    const NetworkPolicy production(*Url::parse("http://127.0.0.1:8080"));
    expectPolicy(production, "http://127.0.0.1:8080/catalog.json", Verdict::unsafe);

    const NetworkPolicy development(*Url::parse("http://127.0.0.1:8080"), true);
    expectPolicy(development, "http://127.0.0.1:8080/catalog.json", Verdict::pass);
    expectPolicy(development, "http://127.0.0.1:8081/catalog.json", Verdict::unsafe);
    expectPolicy(development, "http://127.0.0.1/catalog.json", Verdict::unsafe);
    expectPolicy(development, "http://localhost:8080/catalog.json", Verdict::unsafe);
    expectPolicy(development, "http://[::1]:8080/catalog.json", Verdict::unsafe);  // another host
    expectPolicy(development, "https://127.0.0.1:8080/catalog.json", Verdict::unsafe);  // another scheme

    const NetworkPolicy ipv6(*Url::parse("http://[::1]:8080/"), true, {{"X-Test", "1"}});
    EXPECT_EQ(ipv6.headers().at("X-Test"), "1");
    expectPolicy(ipv6, "http://[::1]:8080/catalog.json", Verdict::pass);
    expectPolicy(ipv6, "http://[0::1]:8080/catalog.json", Verdict::unsafe);  // compared as written

    // An https origin on loopback needs no exception at all.
    const NetworkPolicy secureLoopback(*Url::parse("https://127.0.0.1:8443"), true);
    expectPolicy(secureLoopback, "https://127.0.0.1:8443/catalog.json", Verdict::pass);
    expectPolicy(secureLoopback, "http://127.0.0.1:8443/catalog.json", Verdict::unsafe);
}

}  // namespace
}  // namespace zorvik

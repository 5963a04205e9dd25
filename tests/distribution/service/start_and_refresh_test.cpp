/*
 * Tests the distribution service's start and catalog refresh. Covered are configurations that stop
 * the start after the library is set up, a library folder that cannot be used, and a cached
 * catalog published before the network refresh answers. Further tests show a failed refresh
 * keeping the shown catalog, the refresh interval counted on a boot clock, and mergeFallback
 * putting the built-in default theme in place of a missing or unusable one. StartTest owns a fault
 * server and the catalog it serves; `ids` reduces a catalog to its ids in order, so tests compare
 * both membership and position.
 */
#include <fstream>

#include "distribution/service/distribution_fixture.h"
#include "distribution/theme_id.h"

namespace zorvik::test {
namespace {

const std::string kDefaultTheme(ThemeDefaults::defaultThemeID);

class StartTest : public DistributionFixture {
protected:
    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};

    std::vector<std::string> ids(const std::vector<CatalogTheme>& themes) {
        std::vector<std::string> result;
        for (const auto& theme : themes) result.push_back(theme.id);
        return result;
    }
};

// Each case leaves the service with a library but no repository or downloader. The start sends one
// notification and keeps the fallback catalog, and later refreshIfDue calls start no refresh.
TEST_F(StartTest, UnusableConfigurationStopsAfterTheLibrary) {
    writeFallback({testing::themeJSON(kDefaultTheme, 2)});
    // A well-formed key, so the key cases below differ from a usable configuration only in the key
    // itself.
    const std::string key = base64Encode(testing::Ed25519Signer::generate().publicKey());
    // Keys of 31 and 33 bytes sit on either side of the 32-byte size the generated key has.
    const auto keyOf = [](std::size_t size) { return base64Encode(Bytes(size, 7)); };
    struct Case {
        const char* name;
        nlohmann::json properties;
        std::string error;
    };
    const std::string unconfigured = "Downloads are not configured yet.";
    // Missing or malformed URL and key settings read as "not configured". An https address is
    // required, with no user part; a usable key paired with an http address, or with an address
    // carrying a user, reads as unverifiable.
    const std::vector<Case> cases = {
        {"no properties", nlohmann::json::object(), unconfigured},
        {"no catalog URL", {{"ZorvikCatalogPublicKey", key}}, unconfigured},
        {"a URL that is no string", {{"ZorvikCatalogURL", 7}, {"ZorvikCatalogPublicKey", key}}, unconfigured},
        {"a key of 31 bytes", {{"ZorvikCatalogURL", server.origin()}, {"ZorvikCatalogPublicKey", keyOf(31)}}, unconfigured},
        {"a key of 33 bytes", {{"ZorvikCatalogURL", server.origin()}, {"ZorvikCatalogPublicKey", keyOf(33)}}, unconfigured},
        {"a key that is not base64", {{"ZorvikCatalogURL", server.origin()}, {"ZorvikCatalogPublicKey", key + " "}}, unconfigured},
        {"an http origin",
         {{"ZorvikCatalogURL", "http://127.0.0.1:" + std::to_string(server.port()) + "/"}, {"ZorvikCatalogPublicKey", key}},
         "The download address could not be verified."},
        {"an origin with a user", {{"ZorvikCatalogURL", "https://me@127.0.0.1/"}, {"ZorvikCatalogPublicKey", key}},
         "The download address could not be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty distribution folder and a zero count, so the expectations
        // of one case cannot rest on another's leftovers.
        removeItemQuietly(distributionFolder);
        notifications = 0;
        auto service = makeService(c.properties);
        start(service);
        EXPECT_EQ(service->catalogError(), c.error);
        EXPECT_EQ(notifications, 1);
        EXPECT_EQ(ids(service->catalog()), std::vector<std::string>{kDefaultTheme});  // the fallback stays
        EXPECT_TRUE(service->hasLibrary());
        EXPECT_FALSE(service->hasRepository());
        EXPECT_FALSE(service->hasDownloader());
        // The clock jumps far past any interval, yet refreshIfDue still reports 14,400 and no
        // notification follows, because there is no repository to refresh.
        clock += 1e6;
        EXPECT_EQ(service->refreshIfDue(), 14'400);
        MainQueue::shared().runPending();
        EXPECT_EQ(notifications, 1);  // no refresh ran
        // The library folder Packages is created even though the start stops; the Catalog folder
        // is not.
        EXPECT_TRUE(fs::is_directory(distributionFolder / "Packages"));
        EXPECT_FALSE(fs::exists(distributionFolder / "Catalog"));

        // A second start returns at once, whatever the first one's outcome.
        bool again = false;
        // A repeated start calls its completion at once, before returning.
        service->start([&] { again = true; });
        EXPECT_TRUE(again);
        MainQueue::shared().runPending();
        EXPECT_EQ(notifications, 1);
    }
    // No case ever reached the server.
    EXPECT_EQ(server.requestCount("catalog.json"), 0u);
}

TEST_F(StartTest, AnUnusableLibraryFolderStopsTheStart) {
    fs::create_directories(distributionFolder);
    // A plain file where the Packages folder belongs makes the library unusable, and the start
    // then stops before any repository exists.
    testing::writeBytes(distributionFolder / "Packages", testing::bytesOf("a file, not a folder"));
    served.publish();
    auto service = makeService(served.properties());
    start(service);
    EXPECT_EQ(service->catalogError(), "Download failed. Please try again.");
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(service->hasLibrary());
    EXPECT_FALSE(service->hasRepository());
}

TEST_F(StartTest, TheCachedCatalogIsPublishedBeforeTheRefreshAnswers) {
    writeFallback({testing::themeJSON(kDefaultTheme, 1)});
    served.addTheme("night-harbour");
    served.publish();
    {
        // The scope destroys the first service before the second starts; it fetches version 1 and
        // leaves it cached on disk.
        auto first = startedService(served);  // fetches and caches version 1
        EXPECT_FALSE(first->catalogError());
        // The fetched theme comes first and the fallback's default theme, missing from the
        // catalog, is appended.
        EXPECT_EQ(ids(first->catalog()), (std::vector<std::string>{"night-harbour", kDefaultTheme}));
        EXPECT_TRUE(fs::is_directory(distributionFolder / "Downloads"));
        for (const char* place : {"Packages", "Catalog", "Downloads"})
            EXPECT_EQ(fs::status(distributionFolder / place).permissions() & fs::perms::all, fs::perms::owner_all) << place;
    }
    served.version = 2;
    served.addTheme("misty-pines");
    served.publish();

    notifications = 0;
    // The gate prefix holds the catalog request on the server until openGate("catalog"), so the
    // test can look at the service between start and the refresh's answer.
    auto service = makeService(served.properties("~gate=catalog/"));
    start(service);
    // The start's one notification publishes the cached version-1 catalog before the network has
    // answered.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(ids(service->catalog()), (std::vector<std::string>{"night-harbour", kDefaultTheme}));
    EXPECT_TRUE(service->hasDownloader());
    runMainUntil([&] { return server.requestCount("~gate=catalog/catalog.json") == 1; }, "the refresh request");

    server.openGate("catalog");
    runMainUntil([&] { return notifications == 2; }, "the refresh");
    EXPECT_EQ(ids(service->catalog()), (std::vector<std::string>{"night-harbour", "misty-pines", kDefaultTheme}));
    EXPECT_FALSE(service->catalogError()) << *service->catalogError();
    // One breadcrumb per refresh: the first service's, then this one's.
    EXPECT_EQ(sink->breadcrumbs, (std::vector<std::string>{"catalog/refreshed", "catalog/refreshed"}));
}

TEST_F(StartTest, AFailedRefreshKeepsTheCatalogUntilTheNextGoodOne) {
    served.addTheme("night-harbour");
    served.publish();
    auto service = startedService(served);
    const auto shown = service->catalog();

    // The envelope is well formed, but its signature cannot verify, so the refresh fails
    // verification.
    testing::writeBytes(server.root() / "catalog.json", testing::bytesOf("{\"payload\": \"AA==\", \"signature\": \"AA==\"}"));
    int changes = 0;
    // The token keeps the observer registered for as long as it lives.
    auto token = service->observeChanges([&] { ++changes; });
    const int before = notifications;
    refresh(service);
    EXPECT_EQ(service->catalogError(), "The download could not be verified. Please try again.");
    EXPECT_EQ(service->catalog(), shown);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(sink->breadcrumbs.back(), "catalog/failed");

    // A freshly signed version 2 makes the next refresh succeed and clears the error.
    served.version = 2;
    served.publish();
    refresh(service);
    EXPECT_FALSE(service->catalogError());
    EXPECT_EQ(notifications, before + 2);
}

TEST_F(StartTest, PeriodicRefreshRunsOncePerIntervalOnTheBootClock) {
    served.publish();
    auto service = startedService(served);
    EXPECT_EQ(server.requestCount("catalog.json"), 1u);  // start's own refresh

    // refreshIfDue is called twice to show that a second call starts no second refresh. The wait
    // passes at once for steps under the interval. The 0.2-second run then catches any extra
    // refresh.
    const auto refreshesAfter = [&](double seconds) {
        clock += seconds;
        const int before = notifications;
        EXPECT_EQ(service->refreshIfDue(), 14'400);
        EXPECT_EQ(service->refreshIfDue(), 14'400);
        MainQueue::shared().runPending();
        runMainUntil([&] { return notifications > before || seconds < 14'400; });
        MainQueue::shared().runUntil([] { return false; }, 0.2);  // a second refresh would show by now
        return notifications - before;
    };
    // 14,399 seconds after the start's refresh nothing is due. One more second reaches 14,400 and
    // one refresh runs. The next 100 seconds count from that refresh, so again nothing runs.
    EXPECT_EQ(refreshesAfter(14'399), 0);
    EXPECT_EQ(refreshesAfter(1), 1);  // 14,400 after the start's refresh
    EXPECT_EQ(server.requestCount("catalog.json"), 2u);
    EXPECT_EQ(refreshesAfter(100), 0);

    // The default clock counts from boot, suspend included, like /proc/uptime; the wall clock
    // (which a user may set back) plays no part.
    double uptime = 0;
    // /proc/uptime begins with the seconds since boot, which bootClockSeconds should match to
    // within a second.
    std::ifstream("/proc/uptime") >> uptime;
    EXPECT_NEAR(bootClockSeconds(), uptime, 1.0);
}

TEST_F(StartTest, TheBuiltInDefaultThemeStandsInForAnUnusableOne) {
    const auto fallbackDaisies = testing::themeJSON(kDefaultTheme, 1);
    writeFallback({fallbackDaisies});
    // Application version 2.0: a minAppVersion of 2.0.1 is too new, while 2.0 is accepted.
    auto service = makeService({{"CFBundleShortVersionString", "2.0"}});
    const CatalogTheme builtIn = CatalogTheme::fromJSON(fallbackDaisies);
    const auto theme = [](const std::string& id, std::int64_t version, std::string minApp = "1.0", bool disabled = false) {
        auto json = testing::themeJSON(id, version);
        json["minAppVersion"] = minApp;
        if (disabled) json["disabled"] = true;
        return CatalogTheme::fromJSON(json);
    };
    const CatalogTheme fetched = theme(kDefaultTheme, 5);
    const CatalogTheme other = theme("night-harbour", 1);
    struct Case {
        const char* name;
        std::vector<CatalogTheme> themes;
        std::vector<CatalogTheme> expected;
    };
    // A disabled or too-new default is replaced by the built-in one at the same position, and a
    // missing default is appended. Other themes keep their order.
    const std::vector<Case> cases = {
        {"a usable default stays", {other, fetched}, {other, fetched}},
        {"disabled: the built-in one in its place", {theme(kDefaultTheme, 5, "1.0", true), other}, {builtIn, other}},
        {"too new: the built-in one in its place", {other, theme(kDefaultTheme, 5, "2.0.1"), theme("b", 1)},
         {other, builtIn, theme("b", 1)}},
        {"as new as the application: kept", {theme(kDefaultTheme, 5, "2.0")}, {theme(kDefaultTheme, 5, "2.0")}},
        {"missing: appended", {other}, {other, builtIn}},
        {"empty: the built-in one alone", {}, {builtIn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service->mergeFallback(c.themes), c.expected);
    }

    // When the fallback has no default theme there is nothing to substitute, so mergeFallback
    // returns every case's input unchanged.
    writeFallback({testing::themeJSON("night-harbour", 1)});  // a fallback without the default
    auto withoutDefault = makeService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutDefault->mergeFallback(c.themes), c.themes);
    }
}

TEST_F(StartTest, AFetchedCatalogIsShownMerged) {
    writeFallback({testing::themeJSON(kDefaultTheme, 1)});
    // addTheme returns the new entry's index, so it can be disabled in place. The disabled version
    // 4 is then shown as the fallback's version 1 at the front.
    const auto index = served.addTheme(kDefaultTheme, 4);
    served.themes[index]["disabled"] = true;
    served.addTheme("night-harbour");
    served.publish();
    auto service = startedService(served);
    ASSERT_EQ(ids(service->catalog()), (std::vector<std::string>{kDefaultTheme, "night-harbour"}));
    EXPECT_EQ(service->catalog()[0], service->bundledFallback()[0]);
}

}  // namespace
}  // namespace zorvik::test

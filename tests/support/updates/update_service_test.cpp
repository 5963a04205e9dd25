// The update service end to end against real HTTPS: the signed feed and the release on the
// downloads tests' nginx, temporary cache, downloads and defaults, the main queue driven here.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "base/base64.h"
#include "base/dispatch.h"
#include "base/sha256.h"
#include "distribution/catalog_fixture.h"
#include "helpers/https_test_servers.h"
#include "helpers/temporary_folder.h"
#include "support/update_preferences_service.h"
#include "support/update_texts.h"

namespace zorvik {
namespace {

using testing::Ed25519Signer;

// The application's dialogs, recorded; "Download" or "Not Now" is the test's to press.
class RecordingUserDriver : public UpdateUserDriver {
public:
    // Every dialog shown, in order: the text the user would read, or a short tag for the two
    // download outcomes. Tests clear it before a check and compare it whole.
    std::vector<std::string> events;
    // Only showUpdateFound sets this. Calling it with true presses "Download" and false presses
    // "Not Now". checkAndDownload resets it to null, so a null afterwards means no update was
    // offered.
    std::function<void(bool)> reply;
    // Set only by showDownloaded, so it holds the last file that reached the downloads folder.
    std::optional<std::filesystem::path> downloaded;

    void showUpdateFound(const UpdateItem& item, const std::string& current, std::function<void(bool)> answer) override {
        events.push_back(UpdateTexts::updateAvailable(item.displayVersion, current));
        // The answer is stored rather than given at once, so the test decides when the user
        // replies and what the reply is.
        reply = std::move(answer);
    }
    void showUpToDate() override { events.push_back(UpdateTexts::upToDate); }
    void showCheckFailed() override { events.push_back(UpdateTexts::checkFailed); }
    void showDownloaded(const std::filesystem::path& file) override {
        events.push_back("downloaded");
        downloaded = file;
    }
    void showDownloadFailed() override { events.push_back("download failed"); }
};

// Sorted so comparisons don't depend on directory order. A missing folder yields an empty list,
// because the error_code overload of directory_iterator gives an end iterator instead of throwing.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own server, temporary folder, signing key and defaults file. A feed signed in
// one test therefore never verifies in another.
class UpdateServiceTest : public ::testing::Test {
public:  // the case tables reach the fixture through plain lambdas
    testing::NginxServer server;
    test::TemporaryFolder folder{"zorvik-updates"};
    // A fresh key pair per test. makeService installs its public key, so only envelopes made with
    // this signer verify.
    Ed25519Signer signer = Ed25519Signer::generate();
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
    std::shared_ptr<RecordingUserDriver> driver = std::make_shared<RecordingUserDriver>();
    // The release body, 300,000 bytes. The feed signs its size and SHA-256, and the cases at
    // 299,999 and 300,001 bytes sit one byte on either side of it.
    Bytes release = testing::patternBytes(300'000, 5);

    // Not created here. The service creates it, and the tests expect mode 0700 and an empty folder
    // between downloads.
    std::filesystem::path cache() const { return folder / "cache/zorvik/Updates"; }
    std::filesystem::path downloads() const { return folder / "Downloads"; }

    // The release at "/releases/zorvik-2.1.tar.gz" and a feed at "/feed.json" describing it.
    void publish(const std::string& version, nlohmann::json changes = nlohmann::json::object()) {
        // The file path stays the same whatever version is published, so a feed saying "1.9.9"
        // still points at zorvik-2.1.tar.gz.
        std::filesystem::create_directories(server.root() / "releases");
        testing::writeBytes(server.root() / "releases/zorvik-2.1.tar.gz", release);
        // Both version fields carry the given string. The download entry names this server's file
        // with its true size and digest, so an unpatched feed describes the release exactly.
        nlohmann::json payload = {{"version", version},
                                  {"displayVersion", version},
                                  {"download",
                                   {{"url", server.url("releases/zorvik-2.1.tar.gz")},
                                    {"size", release.size()},
                                    {"sha256", sha256HexOf(release)}}}};
        // merge_patch merges nested objects, so {"download": {"size": 299999}} replaces only the
        // size and keeps the url and the digest.
        payload.merge_patch(changes);
        publishEnvelope(testing::signedCatalogEnvelope(signer, payload));
    }
    // Writes raw bytes, so cases can publish unsigned, foreign-signed or oversized envelopes that
    // publish() could not produce.
    void publishEnvelope(const Bytes& envelope) { testing::writeBytes(server.root() / "feed.json", envelope); }

    // The default delay of 3600 seconds keeps an automatic check from firing during a test. The
    // tests of automatic checks pass 0.05 or 0.3.
    std::shared_ptr<UpdatePreferencesService> makeService(double firstCheckDelay = 3600) {
        UpdatePreferencesService::Environment environment;
        environment.properties = ApplicationProperties(
            {{"ZorvikUpdateFeedURL", server.url("feed.json")}, {"ZorvikUpdatePublicKey", base64Encode(signer.publicKey())}});
        environment.defaults = defaults.get();
        // The version compared against: "2.1" is newer, "2.0.0" counts as the same and "1.9.9" as
        // older.
        environment.currentVersion = "2.0";
        environment.cacheFolder = cache();
        environment.downloadsFolder = downloads();
        // Trusts the test certificate authority, so the HTTPS requests to nginx verify.
        environment.session.caFile = testing::TestCertificates::shared().caFile;
        environment.firstCheckDelay = firstCheckDelay;
        environment.checkInterval = 3600;
        auto service = UpdatePreferencesService::make(std::move(environment));
        // One recording driver is shared by every service a test makes, so its events accumulate
        // until cleared.
        service->setUserDriver(driver);
        return service;
    }

    // Counts feed fetches only, among every path that nginx logged.
    std::size_t feedRequests() const {
        const auto paths = server.requestedPaths();
        return std::count(paths.begin(), paths.end(), "/feed.json");
    }
    void waitForEvents(std::size_t count) {
        // Pumps the main queue until enough dialogs are recorded, or fails after 60 seconds. A
        // fatal assertion here leaves only this helper, not the calling test.
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return driver->events.size() >= count; }, 60));
    }
    // A check the user asks for, answered with "Download"; what the user is told at the end.
    std::string checkAndDownload(UpdatePreferencesService& service) {
        // Both are reset so that events.back() and reply describe this check alone.
        driver->events.clear();
        driver->reply = nullptr;
        service.checkNow();
        waitForEvents(1);
        // Up to date, a failed check and a missing answer all end here, with only one recorded
        // event.
        if (!driver->reply) return "no update offered";
        // Presses "Download". The second event is then "downloaded" or "download failed".
        driver->reply(true);
        waitForEvents(2);
        return driver->events.back();
    }
    // Drains the main queue for a while, for things that must not happen.
    static void settle(double seconds) {
        // The predicate is never true, so the queue runs for the full time and the timeout result
        // is ignored.
        MainQueue::shared().runUntil([] { return false; }, seconds);
    }
};

TEST_F(UpdateServiceTest, CheckOutcomesMirrorTheVerifiedFeed) {
    struct Case {
        const char* name;
        std::function<void(UpdateServiceTest&)> publish;
        // Expected availableVersion after the check: nullopt whenever no newer verified release
        // exists.
        std::optional<std::string> available;
        std::string dialog;
    };
    const Case cases[] = {
        {"newer", [](auto& t) { t.publish("2.1"); }, "2.1", "Zorvik 2.1 is available. You have 2.0."},
        {"the same, written longer", [](auto& t) { t.publish("2.0.0"); }, std::nullopt, UpdateTexts::upToDate},
        {"older", [](auto& t) { t.publish("1.9.9"); }, std::nullopt, UpdateTexts::upToDate},
        {"bad signature over non-JSON",
         [](auto& t) { t.publishEnvelope(testing::envelopeOf(testing::bytesOf("<html>"), Bytes(64, 3))); },
         std::nullopt, UpdateTexts::checkFailed},
        {"signed by another key",
         [](auto& t) {
             const auto other = Ed25519Signer::generate();
             // The signature is valid but comes from a foreign key, and the version is far higher.
             // The expected failure shows that verification comes before the version comparison.
             t.publishEnvelope(testing::signedCatalogEnvelope(other, {{"version", "9"}, {"displayVersion", "9"}}));
         },
         std::nullopt, UpdateTexts::checkFailed},
        {"over 1 MiB",
         [](auto& t) {
             const auto payload = testing::bytesOf(nlohmann::json({{"version", "2.1"}, {"displayVersion", "2.1"}}).dump());
             // Padded one byte past UpdateFeed::maxFeedBytes and signed by the right key, so only
             // the size limit can reject it.
             t.publishEnvelope(testing::envelopeWithExtraMembers(t.signer, payload, UpdateFeed::maxFeedBytes + 1));
         },
         std::nullopt, UpdateTexts::checkFailed},
        {"payload on another origin",
         [](auto& t) {
             // Only the URL changes; size and digest stay true. The case therefore fails only if
             // the service rejects this URL as another origin.
             t.publish("2.1", {{"download", {{"url", "https://localhost:" + std::to_string(t.server.port()) + "/r.tar.gz"}}}});
         },
         std::nullopt, UpdateTexts::checkFailed},
        {"no feed at all", [](auto&) {}, std::nullopt, UpdateTexts::checkFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round, so a case that publishes nothing does not see the previous case's
        // feed.
        std::filesystem::remove(server.root() / "feed.json");
        c.publish(*this);
        driver->events.clear();
        // A fresh service per case, so no available version or notice carries over; the defaults
        // file is still shared.
        const auto service = makeService();
        service->checkNow();
        waitForEvents(1);
        EXPECT_EQ(driver->events, std::vector<std::string>{c.dialog});
        EXPECT_EQ(service->availableVersion(), c.available);
        // Failed checks are reported through the dialog, never through the notice.
        EXPECT_FALSE(service->notice());
    }
}

TEST_F(UpdateServiceTest, DownloadLandsVerifiedAndNonExecutableBesideWhatIsThere) {
    publish("2.1");
    std::filesystem::create_directories(downloads());
    // A file with the release's own name is already there.
    testing::writeBytes(downloads() / "zorvik-2.1.tar.gz", testing::bytesOf("the user's own file"));

    const auto service = makeService();
    ASSERT_EQ(checkAndDownload(*service), "downloaded");

    // The clash is resolved with " 2" before the whole ".tar.gz" extension, not before ".gz".
    EXPECT_EQ(*driver->downloaded, downloads() / "zorvik-2.1 2.tar.gz");
    // The 1<<20 (1,048,576) byte cap exceeds the 300,000-byte release, so the whole file is
    // compared.
    EXPECT_EQ(readFileCapped(*driver->downloaded, 1 << 20), release);
    struct stat info {};
    ASSERT_EQ(::stat(driver->downloaded->c_str(), &info), 0);
    // 0111 masks every execute bit, for owner, group and others.
    EXPECT_EQ(info.st_mode & 0111, 0u);
    EXPECT_EQ(readFileCapped(downloads() / "zorvik-2.1.tar.gz", 1 << 20), testing::bytesOf("the user's own file"));
    // The cache is private and keeps nothing of a release that moved on.
    ASSERT_EQ(::stat(cache().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The release file was moved out of the cache, and nothing else was left behind.
    EXPECT_EQ(folderNames(cache()), std::vector<std::string>{});
}

TEST_F(UpdateServiceTest, AReleaseThatDiffersFromTheSignedOneNeverLeavesTheCache) {
    struct Case {
        const char* name;
        nlohmann::json changes;
    };
    // 64 hex characters form a well-formed digest that differs from the release's. The two size
    // cases miss the true size by one byte each way.
    const Case cases[] = {
        {"wrong digest", {{"download", {{"sha256", std::string(64, 'b')}}}}},
        {"smaller than signed", {{"download", {{"size", 299'999}}}}},
        {"larger than signed", {{"download", {{"size", 300'001}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("2.1", c.changes);
        const auto service = makeService();
        EXPECT_EQ(checkAndDownload(*service), "download failed");
        // Neither the downloads folder nor the cache keeps a partial or rejected file.
        EXPECT_EQ(folderNames(downloads()), std::vector<std::string>{});
        EXPECT_EQ(folderNames(cache()), std::vector<std::string>{});
    }
}

TEST_F(UpdateServiceTest, ADownloadsFolderOnAnotherFileSystemGetsACheckedCopy) {
    // Downloads on a different file system from the cache, where a rename cannot move the file and
    // a copy is needed.
    test::TemporaryFolder memory("zorvik-updates-shm", test::TemporaryFolder::memoryBase());
    publish("2.1");
    auto service = makeService();
    // A second service is made from the first one's environment with only the downloads folder
    // changed. Reassigning the pointer releases the first service.
    UpdatePreferencesService::Environment environment = service->environment();
    environment.downloadsFolder = memory / "Downloads";
    service = UpdatePreferencesService::make(environment);
    service->setUserDriver(driver);
    ASSERT_EQ(checkAndDownload(*service), "downloaded");
    EXPECT_EQ(*driver->downloaded, memory / "Downloads/zorvik-2.1.tar.gz");
    EXPECT_EQ(readFileCapped(*driver->downloaded, 1 << 20), release);
    // A single name, so no temporary copy remains beside the result.
    EXPECT_EQ(folderNames(memory / "Downloads"), std::vector<std::string>{"zorvik-2.1.tar.gz"});
}

TEST_F(UpdateServiceTest, AutomaticChecksAskOnceAfterTheDelayAndFillOnlyTheCache) {
    publish("2.1");
    // A 0.05-second first delay, so startUpdater schedules a check almost at once.
    const auto service = makeService(0.05);
    service->startUpdater();
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return service->availableVersion().has_value(); }, 60));
    EXPECT_EQ(*service->availableVersion(), "2.1");
    // The automatic download only fills the cache, and no dialog appears.
    const auto cached = cache() / (sha256HexOf(release) + ".download");
    ASSERT_TRUE(MainQueue::shared().runUntil(
        [&] { return std::filesystem::exists(cached) && !service->updater()->downloadInProgress(); }, 60));
    // Gives a second check, if one were scheduled, time to appear; checkInterval is 3600, so none
    // should.
    settle(0.3);
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_TRUE(driver->events.empty());
    EXPECT_EQ(folderNames(downloads()), std::vector<std::string>{});
    struct stat info {};
    ASSERT_EQ(::stat(cached.c_str(), &info), 0);
    // The cached file is readable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // "Download" later takes the cached release without fetching it again.
    const auto before = server.requestedPaths().size();
    EXPECT_EQ(checkAndDownload(*service), "downloaded");
    // Exactly one more request, for the feed; the release itself is not fetched again.
    EXPECT_EQ(server.requestedPaths().size(), before + 1);  // the feed only
}

TEST_F(UpdateServiceTest, ACachedReleaseThatNoLongerMatchesIsFetchedAgain) {
    publish("2.1");
    const auto service = makeService(0.05);
    service->startUpdater();
    const auto cached = cache() / (sha256HexOf(release) + ".download");
    ASSERT_TRUE(MainQueue::shared().runUntil(
        [&] { return std::filesystem::exists(cached) && !service->updater()->downloadInProgress(); }, 60));
    // The same size with different bytes, so only a digest check can notice the change.
    testing::writeBytes(cached, testing::patternBytes(release.size(), 6));  // same size, other bytes

    ASSERT_EQ(checkAndDownload(*service), "downloaded");
    EXPECT_EQ(readFileCapped(*driver->downloaded, 1 << 20), release);
    const auto paths = server.requestedPaths();
    // Fetched twice: once by the automatic download and once after the cached copy failed to
    // match.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/releases/zorvik-2.1.tar.gz"), 2);
}

TEST_F(UpdateServiceTest, WithTheSwitchOffNothingIsAskedOnItsOwn) {
    publish("2.1");
    // Both keys are stored before the service exists, so it starts switched off.
    defaults->set(UpdatePreferencesService::automaticChecksKey, false);
    defaults->set(UpdatePreferencesService::automaticDownloadsKey, false);
    const auto service = makeService(0.05);
    service->startUpdater();
    // An updater is still created while the switch is off.
    ASSERT_TRUE(service->updater());
    settle(0.5);
    EXPECT_EQ(feedRequests(), 0u);

    // Turned off after the start: the armed first check never runs.
    defaults->remove(UpdatePreferencesService::automaticChecksKey);
    defaults->remove(UpdatePreferencesService::automaticDownloadsKey);
    const auto second = makeService(0.3);
    second->startUpdater();
    // Switched off after startUpdater armed the 0.3-second first check; settling 0.6 seconds would
    // show it if it still ran.
    second->setAutomatic(false);
    settle(0.6);
    EXPECT_EQ(feedRequests(), 0u);
}

TEST_F(UpdateServiceTest, TheSwitchIsOnWhenFreshAndBothDefaultsFollowIt) {
    const auto service = makeService();
    int announcements = 0;
    // The token is held for the whole test; the observer counts announcements.
    const auto token = service->observe([&] { ++announcements; });
    // A fresh defaults file has neither key, which reads as on.
    EXPECT_TRUE(service->isAutomatic());
    service->setAutomatic(false);
    EXPECT_FALSE(service->isAutomatic());
    EXPECT_EQ(defaults->boolValue(UpdatePreferencesService::automaticChecksKey), false);
    EXPECT_EQ(defaults->boolValue(UpdatePreferencesService::automaticDownloadsKey), false);
    // One change, one announcement.
    EXPECT_EQ(announcements, 1);
    service->startUpdater();
    // startUpdater applies the stored values to the new updater.
    EXPECT_FALSE(service->updater()->automaticallyChecks());
    EXPECT_FALSE(service->updater()->automaticallyDownloads());
    service->setAutomatic(true);
    // A change made while running reaches the updater too.
    EXPECT_TRUE(service->updater()->automaticallyChecks());
    EXPECT_TRUE(service->updater()->automaticallyDownloads());
    // A stored value of another kind reads as on.
    defaults->set(UpdatePreferencesService::automaticChecksKey, "no");
    EXPECT_TRUE(service->isAutomatic());
}

TEST_F(UpdateServiceTest, WithoutAFeedACheckOnlySetsTheNotice) {
    UpdatePreferencesService::Environment environment;
    // An empty feed URL and public key.
    environment.properties = ApplicationProperties({{"ZorvikUpdateFeedURL", ""}, {"ZorvikUpdatePublicKey", ""}});
    environment.defaults = defaults.get();
    environment.cacheFolder = cache();
    environment.downloadsFolder = downloads();
    const auto service = UpdatePreferencesService::make(environment);
    int announcements = 0;
    const auto token = service->observe([&] { ++announcements; });
    service->startUpdater();
    service->checkNow();
    EXPECT_FALSE(service->updater());
    // One announcement across startUpdater and checkNow.
    EXPECT_EQ(service->notice(), std::optional<std::string>(UpdateTexts::notConfigured));
    EXPECT_EQ(announcements, 1);
    service->clearNotice();
    EXPECT_FALSE(service->notice());
    EXPECT_EQ(announcements, 2);
    // Without a feed, the cache folder is never created.
    EXPECT_FALSE(std::filesystem::exists(cache()));
    // The current version was left unset here, and the service supplies "0.1.0".
    EXPECT_EQ(service->environment().currentVersion, "0.1.0");
}

TEST_F(UpdateServiceTest, LaterHidesOnlyTheVersionAsWritten) {
    const auto service = makeService();
    EXPECT_FALSE(service->showsUpdateRow());
    const auto report = [&](const std::string& version) {
        UpdateItem item;
        item.version = item.displayVersion = version;
        // Calls the delegate method directly, with no network involved.
        service->didFindValidUpdate(item);
    };
    report("2.1");
    EXPECT_TRUE(service->showsUpdateRow());
    service->dismissVersion("2.1");
    EXPECT_EQ(service->dismissedVersion(), "2.1");
    EXPECT_FALSE(service->showsUpdateRow());
    report("2.1.1");
    EXPECT_TRUE(service->showsUpdateRow());
    // "2.0.0" counted as equal to "2.0" in a check, yet "2.1.0" still shows here: a dismissal
    // matches the exact string.
    report("2.1.0");
    EXPECT_TRUE(service->showsUpdateRow());
    service->didNotFindUpdate();
    // didNotFindUpdate clears the available version, and with it the row.
    EXPECT_FALSE(service->availableVersion());
    EXPECT_FALSE(service->showsUpdateRow());
}

}  // namespace
}  // namespace zorvik

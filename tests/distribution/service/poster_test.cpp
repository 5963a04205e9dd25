/*
 * Tests how the distribution service finds, downloads and caches theme posters (catalog
 * thumbnails). Each test publishes a catalog from a local fault server, optionally writes a
 * built-in fallback and a built-in thumbnail file, starts the service and calls requestPoster and
 * posterURL. Tests judge the outcome by three signals: request counts on the server,
 * catalog-changed notifications counted by the fixture, and the files under the Posters folder.
 * They cover the built-in picture being preferred, one download per request burst, card making
 * before the announcement, duplicate copies being dropped, retry after failure, and doing nothing
 * without a downloader.
 */
#include "distribution/service/distribution_fixture.h"

namespace zorvik::test {
namespace {

class PosterTest : public DistributionFixture {
protected:
    testing::FaultServer server;
    // Members initialise in declaration order, so `served` can read `server.root()` and
    // `server.origin()` only because `server` is declared above it.
    ServedCatalog served{server.root(), server.origin()};

    // A catalog theme whose thumbnail is served under `name` (with fault options in `prefix`).
    nlohmann::json themeWithThumbnail(const std::string& id, const std::string& name, unsigned seed,
                                      const std::string& prefix = {}) {
        // addTheme appends, so `back()` is the theme just added; the returned copy carries the
        // thumbnail object, whose digest the tests pass to `cached`.
        served.addTheme(id);
        served.themes.back()["thumbnail"] = served.thumbnail(name, seed, prefix);
        return served.themes.back();
    }
    // posterURL is expected to return this file, resources/Gallery/thumbs/<id>.jpg, whenever no
    // newer picture is cached, even for ids that are not in the catalog.
    fs::path builtInThumbnail(const std::string& id) {
        fs::create_directories(resources / "Gallery" / "thumbs");
        const fs::path file = resources / "Gallery" / "thumbs" / (id + ".jpg");
        testing::writeBytes(file, testing::bytesOf("built-in picture"));
        return file;
    }
    // Cached posters are named by the thumbnail's sha256, not by the theme id, so two themes with
    // one picture map to one file.
    fs::path cached(const nlohmann::json& theme) const {
        return distributionFolder / "Posters" / (theme["thumbnail"]["sha256"].get<std::string>() + ".jpg");
    }
    // The fault prefix is part of the request path, so "~drip=20/thumbs/x.jpg" and "thumbs/x.jpg"
    // are counted apart; callers must pass the same prefix the theme was served with.
    std::size_t fetches(const std::string& name, const std::string& prefix = {}) {
        return server.requestCount(prefix + "thumbs/" + name + ".jpg");
    }
    // The predicate never holds, so this always runs the queue for the full 0.3 seconds, giving a
    // download or notification that should not happen time to show up.
    void settle() { MainQueue::shared().runUntil([] { return false; }, 0.3); }
};

TEST_F(PosterTest, TheBuiltInThumbnailServesWhenItIsTheSamePicture) {
    const auto theme = themeWithThumbnail("night-harbour", "harbour", 1);
    writeFallback({theme});  // the built-in entry names the same thumbnail digest
    const fs::path builtIn = builtInThumbnail("night-harbour");
    served.publish();
    auto service = startedService(served);
    const int before = notifications;

    // The fallback names the same digest as the catalog, so the built-in file already is this
    // picture: no fetch and no notification are expected.
    service->requestPoster("night-harbour");
    settle();
    EXPECT_EQ(fetches("harbour"), 0u);
    EXPECT_EQ(service->posterURL("night-harbour"), builtIn);
    EXPECT_EQ(notifications, before);
    // Not in the catalog: no cached poster, but the built-in thumbnail still shows.
    const fs::path other = builtInThumbnail("retired-theme");
    EXPECT_EQ(service->posterURL("retired-theme"), other);
    // Neither an unknown id nor one shaped like a path yields a URL.
    EXPECT_FALSE(service->posterURL("unknown"));
    EXPECT_FALSE(service->posterURL("../escape"));
}

TEST_F(PosterTest, ANewPictureIsFetchedOnceAndThenPreferred) {
    auto old = themeWithThumbnail("night-harbour", "harbour-old", 1);
    writeFallback({old});
    const fs::path builtIn = builtInThumbnail("night-harbour");
    // Clearing the themes leaves the fallback with the old picture (seed 1) and the catalog with a
    // new one (seed 2), so the digests differ and a download is needed.
    served.themes.clear();
    // The drip prefix slows the transfer, so the second request lands while the first download is
    // still running.
    const auto theme = themeWithThumbnail("night-harbour", "harbour-new", 2, "~drip=20/");
    served.publish();
    auto service = startedService(served);
    EXPECT_EQ(service->posterURL("night-harbour"), builtIn);
    const int before = notifications;

    service->requestPoster("night-harbour");
    service->requestPoster("night-harbour");  // already running: no second download
    // One notification marks the poster as cached; the later request should then start nothing,
    // which settle() gives time to disprove.
    runMainUntil([&] { return notifications == before + 1; }, "the poster");
    service->requestPoster("night-harbour");  // cached now
    settle();
    EXPECT_EQ(fetches("harbour-new", "~drip=20/"), 1u);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(service->posterURL("night-harbour"), cached(theme));
    EXPECT_EQ(testing::fileBytes(cached(theme)), testing::fileBytes(served.root() / "thumbs" / "harbour-new.jpg"));
    EXPECT_TRUE(downloadsLeft().empty());
}

TEST_F(PosterTest, AFetchedPosterIsAnnouncedWithItsCardsMade) {
    const auto theme = themeWithThumbnail("night-harbour", "harbour", 5, "~drip=20/");
    served.publish();
    auto service = startedService(served);
    PosterCardRecorder cards(home.path() / "cards");
    service->setPosterCards(cards.maker());
    // Empty until the notification fires; true or false then records whether the card already
    // existed when the poster was announced.
    std::optional<bool> cardAtAnnouncement;
    auto token = NotificationCenter::defaultCenter().addObserver(
        ThemeDistribution::catalogChangedNotification,
        [&](const Notification&) { cardAtAnnouncement = fs::exists(cards.cardOf(cached(theme))); });

    service->requestPoster("night-harbour");
    runMainUntil([&] { return cardAtAnnouncement.has_value(); }, "the poster");
    EXPECT_EQ(cardAtAnnouncement, true);
    EXPECT_EQ(cards.posters, std::vector<fs::path>{cached(theme)});
    // The card maker is expected to run off the main thread.
    EXPECT_FALSE(cards.onMainThread);
    EXPECT_EQ(testing::fileBytes(cards.cardOf(cached(theme))), testing::fileBytes(cached(theme)));
}

TEST_F(PosterTest, ASecondCopyOfACachedPosterIsDroppedAndStillAnnounced) {
    // Two themes share one picture; both downloads run before either is cached.
    const auto first = themeWithThumbnail("night-harbour", "shared", 3, "~drip=20/");
    served.addTheme("misty-pines");
    // Copying the thumbnail object gives both themes one digest, and so one cache path.
    served.themes.back()["thumbnail"] = first["thumbnail"];
    served.publish();
    auto service = startedService(served);
    const int before = notifications;
    service->requestPoster("night-harbour");
    service->requestPoster("misty-pines");
    runMainUntil([&] { return notifications == before + 2; }, "both posters");
    // Both downloads start before either is cached, so two fetches happen, yet only one file is
    // kept and both themes resolve to it.
    EXPECT_EQ(fetches("shared", "~drip=20/"), 2u);
    EXPECT_EQ(service->posterURL("misty-pines"), cached(first));
    std::vector<fs::path> posters;
    for (const auto& entry : fs::directory_iterator(distributionFolder / "Posters")) posters.push_back(entry.path());
    EXPECT_EQ(posters, std::vector<fs::path>{cached(first)});
    // The Posters folder is owner-only (0700).
    EXPECT_EQ(fs::status(distributionFolder / "Posters").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(downloadsLeft().empty());
}

TEST_F(PosterTest, AFailedDownloadPostsNothingAndIsTriedAgain) {
    // The fault prefix makes the first request fail; the test then expects the second request to
    // succeed.
    const auto theme = themeWithThumbnail("night-harbour", "flaky", 4, "~statuses=404&times=1/");
    served.publish();
    auto service = startedService(served);
    const int before = notifications;
    const std::string prefix = "~statuses=404&times=1/";

    service->requestPoster("night-harbour");
    runMainUntil([&] { return fetches("flaky", prefix) == 1; }, "the first attempt");
    // After the failed fetch, a late notification or cached file would show up during this pause.
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_FALSE(service->posterURL("night-harbour"));

    service->requestPoster("night-harbour");
    runMainUntil([&] { return notifications == before + 1; }, "the second attempt");
    EXPECT_EQ(fetches("flaky", prefix), 2u);
    EXPECT_EQ(service->posterURL("night-harbour"), cached(theme));
}

TEST_F(PosterTest, NoDownloaderNoPosterDownload) {
    const auto theme = themeWithThumbnail("night-harbour", "harbour", 5);
    writeFallback({theme});
    // Without start() the service has no downloader, so the request fetches nothing; with no
    // built-in thumbnail file and nothing cached, posterURL has nothing to return.
    auto service = makeService(served.properties());  // never started
    service->requestPoster("night-harbour");
    settle();
    EXPECT_EQ(fetches("harbour"), 0u);
    EXPECT_FALSE(service->posterURL("night-harbour"));
}

}  // namespace
}  // namespace zorvik::test

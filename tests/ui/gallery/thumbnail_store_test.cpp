/*
 * Checks the thumbnail store and the card copies the gallery reads. The store looks posters up by
 * theme id under the fixture's Gallery/thumbs folder, decodes them, cuts them to the asked tile
 * size with transparent corners, and keeps the results in a cache bounded by bytes. cardPosters
 * keeps a card-sized copy of each poster in a Cards folder and reads it instead of the poster.
 * PosterRoadTest puts a catalog thumbnail on a fault server, so the distribution fetches a poster
 * that replaces the built-in one and spaces out retries of a refused one. The fixture's clock,
 * handed to the store, is the only time the store sees, so tests move it by hand.
 */
#include "gallery_fixture.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImage>

#include "distribution/file_digest.h"
#include "distribution/theme_downloader.h"
#include "ui/gallery/card_posters.h"

namespace zorvik::test {
namespace {

// A JPEG of `size` in one colour with a darker band, so aspect-fill crops can be told apart.
QByteArray posterJPEG(QSize size, QColor colour) {
    // RGB32 carries no alpha, so any transparent pixel in the store's result comes from the
    // store's own corner cut, not from the poster.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // The top eighth is darkened: at 1080 high that is rows 0–134, and after a 1/6 aspect-fill
    // down to 180 high it covers about rows 0–22, so a pixel at row 5 is dark and one at row 90 is
    // red.
    for (int y = 0; y < size.height() / 8; ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, colour.darker(300));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG at quality 85 is lossy, which is why the checks compare channels against thresholds
    // rather than exact colours.
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// Makes the parent folders first, so a poster can be written into a folder that does not exist
// yet.
void writePoster(const fs::path& file, const QByteArray& bytes) {
    fs::create_directories(file.parent_path());
    testing::writeBytes(file, Bytes(bytes.begin(), bytes.end()));
}

class ThumbnailStoreTest : public GalleryFixture {
protected:
    // Seconds as the store sees them, read through the lambda in makeStore; the lambda captures
    // this, so a store must not outlive its fixture.
    double clock = 0;
    fs::path thumbs() const { return resources / "Gallery" / "thumbs"; }
    std::unique_ptr<ThumbnailStore> makeStore(std::shared_ptr<ThemeDistribution> distribution) {
        ThumbnailStore::Options options;
        options.clock = [this] { return clock; };
        return std::make_unique<ThumbnailStore>(std::move(distribution), options);
    }
};

TEST_F(ThumbnailStoreTest, PostersAreCutToTheShownSizeLoadedOnceAndBoundedByBytes) {
    writePoster(thumbs() / "theme-0000.jpg", posterJPEG({1920, 1080}, Qt::red));
    for (int i = 1; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "theme-%04d.jpg", i);
        // Hard links give 1000 ids that share one file on disk yet are separate loads and cache
        // entries. At four bytes a pixel, a 320×180 image is 230,400 bytes, so only about 291 fit
        // in 64 MiB and the loop forces eviction.
        fs::create_hard_link(thumbs() / "theme-0000.jpg", thumbs() / name);
    }
    auto store = makeStore(makeService());

    const QImage first = store->image("theme-0000", {320, 180}, 10);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(320, 180));
    // Alpha 0 at the corner shows the corner cut was applied to the tile.
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << "corner cut";
    EXPECT_EQ(qAlpha(first.pixel(160, 90)), 255);
    EXPECT_GT(qRed(first.pixel(160, 90)), 200);
    // Row 5 of 180 falls inside the scaled dark band, so the crop kept the poster's top the right
    // way up.
    EXPECT_LT(qRed(first.pixel(160, 5)), 120) << "the dark band stays at the top";
    // The same id and size again must be answered from the cache without a second file load.
    store->image("theme-0000", {320, 180}, 10);
    EXPECT_EQ(store->fileLoads(), 1u) << "two requests, one load";

    for (int i = 1; i < 1000; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "theme-%04d", i);
        ASSERT_FALSE(store->image(id, {320, 180}, 10).isNull()) << id;
    }
    // Each of the 999 other ids costs exactly one load, and theme-0000 is not loaded again, giving
    // 1000 in all.
    EXPECT_EQ(store->fileLoads(), 1000u);
    EXPECT_LE(store->cachedBytes(), std::size_t{64} << 20);
    // Together with the line above, the cache must end up between 60 and 64 MiB.
    EXPECT_GT(store->cachedBytes(), std::size_t{60} << 20) << "the budget is used, not wasted";

    // A tile of another shape fills and crops too.
    EXPECT_EQ(store->image("theme-0001", {100, 100}, 5).size(), QSize(100, 100));
}

TEST_F(ThumbnailStoreTest, InvalidIDsFifosAndOversizedFilesGiveNoImage) {
    fs::create_directories(thumbs());
    // With no writer, a FIFO blocks whoever opens it for reading, so the store must give up on it
    // rather than wait.
    ASSERT_EQ(::mkfifo((thumbs() / "fifo-theme.jpg").c_str(), 0600), 0);
    // One byte over the store's limit, so the size check alone must turn it away.
    testing::writeBytes(thumbs() / "huge-theme.jpg", Bytes(ThumbnailStore::maxFileBytes + 1, 0xff));
    writePoster(thumbs() / "text-theme.jpg", QByteArray("not a picture"));
    auto store = makeStore(makeService());

    EXPECT_TRUE(store->image("fifo-theme", {32, 18}, 0).isNull()) << "and no hang";
    EXPECT_TRUE(store->image("huge-theme", {32, 18}, 0).isNull());
    EXPECT_TRUE(store->image("text-theme", {32, 18}, 0).isNull());
    // An id with parent-folder steps must not resolve to a file outside thumbs.
    EXPECT_TRUE(store->image("../../etc/passwd", {32, 18}, 0).isNull());
    EXPECT_TRUE(store->image("missing-theme", {32, 18}, 0).isNull());
    // None of the refused cases may leave anything in the cache.
    EXPECT_EQ(store->cachedBytes(), 0u);
}

// The cards' copies: made once from the poster, read instead of it afterwards, never read for a
// poster they were not made from.
TEST_F(ThumbnailStoreTest, CardsAreMadeOnceFromThePosterAndReadInsteadOfIt) {
    const fs::path poster = thumbs() / "sea.jpg";
    const fs::path cards = home.path() / "Cards";
    writePoster(poster, posterJPEG({1920, 1080}, Qt::red));
    auto store = makeStore(makeService());
    // The card folder sits under the distribution's folder, not under the home path the
    // cardPosters calls below are given.
    EXPECT_EQ(store->cardFolder(), distributionFolder / "Cards") << "beside the service's other folders";

    // A small request makes the card as a side effect and still returns the tile cut from the
    // poster.
    const QImage first = cardPosters::load(cards, poster, {160, 90}, 10);
    ASSERT_EQ(first.size(), QSize(160, 90));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << "corner cut";
    EXPECT_GT(qRed(first.pixel(80, 45)), 200);
    EXPECT_LT(qRed(first.pixel(80, 3)), 120) << "the dark band stays at the top";
    const auto card = cardPosters::cardFile(cards, poster);
    ASSERT_TRUE(card && fs::is_regular_file(*card));
    EXPECT_EQ(QImage(QString::fromStdString(card->string())).size(), cardPosters::cardSize);
    // Only the owner may read and write the card (mode 0600).
    EXPECT_EQ(fs::status(*card).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Exactly one entry, so any file used while the card was written is gone afterwards.
    EXPECT_EQ(std::distance(fs::directory_iterator(cards), fs::directory_iterator()), 1) << "no temporary left";

    // A card that says green is what the next request shows: the poster is not decoded again.
    writePoster(*card, posterJPEG(cardPosters::cardSize, Qt::green));
    // The overwritten card shows green, so the load read the card and not the red poster.
    EXPECT_GT(qGreen(cardPosters::load(cards, poster, {160, 90}, 10).pixel(80, 45)), 200);
    // make reports success for an existing card without rewriting it, as the green read after it
    // shows.
    EXPECT_TRUE(cardPosters::make(cards, poster)) << "already there";
    EXPECT_GT(qGreen(cardPosters::load(cards, poster, {160, 90}, 10).pixel(80, 45)), 200);

    // Larger than a card: read from the poster itself.
    const QImage large = cardPosters::load(cards, poster, {960, 540}, 10);
    // Larger than a card, so the pixels come from the red poster.
    ASSERT_EQ(large.size(), QSize(960, 540));
    EXPECT_GT(qRed(large.pixel(480, 270)), 200);

    // A replaced poster has a card of its own; an unreadable card is made again.
    writePoster(poster, posterJPEG({1280, 720}, Qt::blue));
    // The card path follows the poster file, so rewriting the poster with a new 1280×720 picture
    // gives a different card.
    ASSERT_NE(cardPosters::cardFile(cards, poster), card);
    EXPECT_GT(qBlue(cardPosters::load(cards, poster, {160, 90}, 10).pixel(80, 45)), 200);
    // A card that does not decode is made again from the poster: the load still shows blue, and
    // the card decodes afterwards.
    writePoster(*cardPosters::cardFile(cards, poster), QByteArray("not a picture"));
    EXPECT_GT(qBlue(cardPosters::load(cards, poster, {160, 90}, 10).pixel(80, 45)), 200);
    EXPECT_FALSE(QImage(QString::fromStdString(cardPosters::cardFile(cards, poster)->string())).isNull());
}

TEST_F(ThumbnailStoreTest, PostersThatCannotBeReadMakeNoCard) {
    const fs::path cards = home.path() / "Cards";
    fs::create_directories(thumbs());
    ASSERT_EQ(::mkfifo((thumbs() / "fifo.jpg").c_str(), 0600), 0);
    writePoster(thumbs() / "text.jpg", QByteArray("not a picture"));
    for (const char* name : {"fifo.jpg", "text.jpg", "missing.jpg"}) {
        EXPECT_TRUE(cardPosters::load(cards, thumbs() / name, {160, 90}, 10).isNull()) << name;
        EXPECT_FALSE(cardPosters::make(cards, thumbs() / name)) << name;
    }
    // The Cards folder is either absent or empty, so none of the failed posters left a card.
    EXPECT_FALSE(fs::exists(cards) && !fs::is_empty(cards));
    // A folder that cannot be made still shows the poster.
    writePoster(thumbs() / "sea.jpg", posterJPEG({640, 360}, Qt::red));
    // A regular file named "file" means "file/Cards" cannot be created, yet the load must still
    // return the poster's pixels.
    testing::writeBytes(home.path() / "file", Bytes{1});
    EXPECT_GT(qRed(cardPosters::load(home.path() / "file" / "Cards", thumbs() / "sea.jpg", {160, 90}, 0).pixel(80, 45)),
              200);
}

class PosterRoadTest : public ThumbnailStoreTest {
protected:
    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};

    // The theme's catalog thumbnail: a blue JPEG served at `prefix` + "thumbs/<id>.jpg".
    void serveThumbnail(const std::string& id, const std::string& prefix = {}) {
        const QByteArray bytes = posterJPEG({640, 360}, Qt::blue);
        writePoster(served.root() / "thumbs" / (id + ".jpg"), bytes);
        // The record carries url, byte count and SHA-256 of the served file, so the distribution
        // can check what it fetched.
        served.themes.back()["thumbnail"] = {{"url", served.origin() + prefix + "thumbs/" + id + ".jpg"},
                                             {"bytes", bytes.size()},
                                             {"sha256", sha256OfFile(served.root() / "thumbs" / (id + ".jpg"))}};
    }
};

TEST_F(PosterRoadTest, TheBuiltInThumbnailGivesWayToTheDownloadedPoster) {
    served.addTheme("night-harbour");
    serveThumbnail("night-harbour");
    served.publish();
    // The built-in poster is red and the served one blue, so each image shows where it came from.
    writePoster(thumbs() / "night-harbour.jpg", posterJPEG({640, 360}, Qt::red));
    auto distribution = startedService(served);
    auto store = makeStore(distribution);

    const int before = notifications;
    const QImage builtIn = store->image("night-harbour", {160, 90}, 10);
    ASSERT_FALSE(builtIn.isNull());
    EXPECT_GT(qRed(builtIn.pixel(80, 45)), 200);
    // The first request starts the poster fetch; the notification says the fetched poster has
    // arrived.
    runMainUntil([&] { return notifications > before; }, "the poster's notification");

    const QImage downloaded = store->image("night-harbour", {160, 90}, 10);
    ASSERT_FALSE(downloaded.isNull());
    EXPECT_GT(qBlue(downloaded.pixel(80, 45)), 200);
    // The cache holds only the blue image's bytes, so the red built-in entry was dropped.
    EXPECT_EQ(store->cachedBytes(), static_cast<std::size_t>(downloaded.sizeInBytes())) << "the built-in image left";
}

TEST_F(PosterRoadTest, InstallsAndFetchedPostersLeaveTheirCardsForTheGallery) {
    served.addTheme("night-harbour");
    serveThumbnail("night-harbour");
    served.publish();
    writePoster(thumbs() / "night-harbour.jpg", posterJPEG({1920, 1080}, Qt::red));
    auto distribution = startedService(served);
    // Hooked before the install below, so that install makes a card.
    cardPosters::makeAtInstall(*distribution);
    auto store = makeStore(distribution);
    const fs::path cards = store->cardFolder();
    ASSERT_EQ(cards, cardPosters::folderIn(distributionFolder));
    const auto isCard = [](const std::optional<fs::path>& file) {
        return file && QImage(QString::fromStdString(file->string())).size() == cardPosters::cardSize;
    };

    // The install makes the card of the poster the theme shows now, the built-in one.
    ASSERT_TRUE(install(distribution, "night-harbour").ok());
    EXPECT_TRUE(isCard(cardPosters::cardFile(cards, thumbs() / "night-harbour.jpg")));

    // The catalog's own poster arrives with its card made.
    const int before = notifications;
    distribution->requestPoster("night-harbour");
    runMainUntil([&] { return notifications > before; }, "the poster's notification");
    const auto poster = distribution->posterURL("night-harbour");
    // The fetched poster lives somewhere other than the built-in thumbs path.
    ASSERT_NE(poster, thumbs() / "night-harbour.jpg");
    EXPECT_TRUE(isCard(cardPosters::cardFile(cards, *poster)));
    EXPECT_GT(qBlue(cardPosters::load(cards, *poster, {160, 90}, 10).pixel(80, 45)), 200);
    // Only whole cards in the folder.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(cards)) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    }
    // One card for the built-in poster and one for the fetched one, each a .jpg.
    EXPECT_EQ(files, 2u);
}

TEST_F(PosterRoadTest, ARefusedPosterIsAskedForOncePerRetryInterval) {
    served.addTheme("night-harbour");
    serveThumbnail("night-harbour", "~statuses=503,503,503,503,503,503,503,503/");
    served.publish();
    auto distribution = startedService(served);
    auto store = makeStore(distribution);
    // The request path includes the prefix the fault server reads, and it counts requests per
    // path.
    const std::string path = "~statuses=503,503,503,503,503,503,503,503/thumbs/night-harbour.jpg";

    // One attempt is the downloader's own tries of a refused file, a few seconds apart.
    const std::size_t tries = ThemeDownloader::maxAttempts;
    store->image("night-harbour", {160, 90}, 10);
    // The first attempt is complete once the downloader has used all maxAttempts of its tries.
    runMainUntil([&] { return server.requestCount(path) == tries; }, "the first attempt");

    // Twenty seconds of announcements ten times a second, each asking for the shown card.
    for (int tick = 0; tick < 200; ++tick) {
        // Two hundred ticks of 0.1 s move the store's clock 20 s, and every request in that time
        // must stay null without asking the server again.
        clock += 0.1;
        EXPECT_TRUE(store->image("night-harbour", {160, 90}, 10).isNull());
        drain();
    }
    // Runs the queue for 0.3 s without an end condition, so any request still queued goes out
    // before the count.
    MainQueue::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.requestCount(path), tries);

    // 20 s of ticks plus 10.1 s makes the first request about 30 s old, and the store must now
    // start a second attempt.
    clock += 10.1;  // thirty seconds after the first request
    store->image("night-harbour", {160, 90}, 10);
    // The second attempt runs to its end before the service goes.
    runMainUntil([&] { return server.requestCount(path) == 2 * tries; }, "the second attempt");
    MainQueue::shared().runUntil([] { return false; }, 0.3);
}

}  // namespace
}  // namespace zorvik::test

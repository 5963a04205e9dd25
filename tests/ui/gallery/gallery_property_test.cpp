/*
 * Drives a gallery model over a catalog served by a local nginx, applying seeded random bursts of
 * operations and draining the main queue after each burst. Catalog edits go through
 * publishCatalog, which raises the served version and pushes the file time forward so the
 * service's refresh sees new content. check compares every row's id, name, collection and light
 * with model->items(), and tallies the enabled served records for the library and collection
 * badges. The fixed seed makes each run take the same path, so a failing step can be replayed.
 */
#include "gallery_fixture.h"

#include <random>

namespace zorvik::test {
namespace {

// Random catalogs, readings and user operations: after each step has been published, the rows a
// view walks through the item model are the plain recomputation, and the counts and badges agree
// with a count over the catalog records themselves.
class GalleryPropertyTest : public GalleryFixture {
protected:
    testing::NginxServer nginx;
    ServedCatalog served{nginx.root(), nginx.origin()};
    // A constant seed, so every run draws the same catalogs and operations.
    std::mt19937 random{20261214};

    // Returns a value from 0 to below − 1 inclusive, so below must be at least 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }

    std::string randomName() {
        // The pieces mix cases, non-ASCII and combined forms, words that match collection and
        // light names, and a space, so names stress search folding and name sorting.
        static const char* pieces[] = {"a", "Z", "\uFF21", "\U0001F600", "\u00e9", "e\u0301", "night", "Cozy", " "};
        std::string name;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) name += pieces[pick(9)];
        return name;
    }
    nlohmann::json randomRecord(const std::string& id) {
        // The lowercase "animals" and "Other" may not be recognised as collections; check counts
        // unrecognised names under Landscapes.
        static const char* collections[] = {"Animals", "Landscapes", "Cozy", "Faith", "Abstract", "animals", "Other"};
        static const char* lights[] = {"Day", "Twilight", "Night", "night"};
        nlohmann::json record = galleryRecord(id, randomName(), collections[pick(7)], lights[pick(4)]);
        // Addresses on the catalog's own server, as the network policy asks.
        for (const char* asset : {"archive", "poster", "thumbnail"})
            record[asset]["url"] = served.origin() + "themes/" + id + "/" + asset;
        // About 10% of records are disabled and must be left out of every count.
        if (chance(0.1)) record["disabled"] = true;
        // About 60% of records get readings, and about 70% of those also get a compositor figure,
        // so impact filters meet themes both with and without readings.
        if (chance(0.6)) {
            record["resources"] = {{"cpu", pick(60)}, {"gpu", pick(20)},       {"memoryMB", pick(1500)},
                                   {"seconds", 60},   {"megapixels", 8.3},     {"fps", 30},
                                   {"displays", 1}};
            if (chance(0.7)) record["resources"]["compositorCPU"] = pick(10);
        }
        return record;
    }
    void publishCatalog() {
        ++served.version;
        served.publish();
        // nginx's validator is the file's size and second of change: make every catalog new to it.
        fs::last_write_time(served.root() / "catalog.json",
                            fs::file_time_type::clock::now() + std::chrono::seconds(served.version));
        refresh(service);
        // The catalog must refresh without error. A failed assert here returns only from this
        // helper.
        ASSERT_FALSE(service->catalogError()) << *service->catalogError();
    }
    void changeCatalog() {
        auto& themes = served.themes;
        switch (pick(4)) {
            case 0:  // new themes
                // Adds 1 to 20 new themes, stopping at 1000 so lists stay bounded.
                for (int i = 0, n = 1 + pick(20); i < n && themes.size() < 1000; ++i)
                    themes.push_back(randomRecord("theme-" + std::to_string(nextID++)));
                break;
            case 1:  // some leave
                for (int i = 0, n = 1 + pick(20); i < n && !themes.empty(); ++i)
                    themes.erase(themes.begin() + pick(static_cast<int>(themes.size())));
                break;
            case 2:  // retitled, reclassified, disabled or measured anew
                for (auto& record : themes)
                    if (chance(0.15)) {
                        // Each record is redrawn with about a 15% chance. It keeps its id and its
                        // old archive entry, while the title, collection, light, disabled flag and
                        // readings are drawn again.
                        const auto archive = record["archive"];
                        record = randomRecord(record["id"]);
                        record["archive"] = archive;
                    }
                break;
            case 3:  // reordered
                // A shuffle reorders the catalog, which changes newest-first order without
                // changing any record.
                std::shuffle(themes.begin(), themes.end(), random);
                break;
        }
        publishCatalog();
    }
    void operate() {
        // Eleven outcomes. Both 0 and 9 change the catalog, so about two draws in eleven do.
        switch (pick(11)) {
            case 0:
            case 9: changeCatalog(); break;
            case 10:  // back to everything, so that later steps work on long lists
                model->setSearch("");
                model->setDestination(GalleryDestination::of(GalleryLibrary::all));
                model->setLights({allGalleryLights.begin(), allGalleryLights.end()});
                model->setImpacts({allResourceImpacts.begin(), allResourceImpacts.end()});
                break;
            case 1: {
                // The searches include surrounding spaces, a tab and a trailing newline. Trimming
                // removes only spaces and tabs, so "night\n" is not the same search as "night".
                static const char* searches[] = {"", "a", "night", " Night\t", "cozy", "\u00e9", "z", "night\n"};
                model->setSearch(searches[pick(8)]);
                break;
            }
            case 2: model->setSort(allGallerySorts[std::size_t(pick(3))]); break;
            case 3: {
                // Values 0–2 pick a library, 3–7 pick one of the five collections (5 becomes
                // collection index 2), and 8 clears the destination.
                const int which = pick(9);
                if (which == 8) model->setDestination(std::nullopt);
                else if (which < 3) model->setDestination(GalleryDestination::of(allGalleryLibraries[std::size_t(which)]));
                else model->setDestination(GalleryDestination::of(allGalleryCollections[std::size_t(which - 3)]));
                break;
            }
            case 4: model->setMembership(allGalleryLights[std::size_t(pick(3))], chance(0.7)); break;
            case 5: model->setMembership(allResourceImpacts[std::size_t(pick(3))], chance(0.6)); break;
            case 6:
                if (!served.themes.empty())
                    model->toggleFavorite(served.themes[std::size_t(pick(int(served.themes.size())))]["id"]);
                break;
            // pick(nextID + 1) can return nextID, an id never issued, or an id already removed, so
            // the selection may name no served theme.
            case 7: model->setSelection("theme-" + std::to_string(pick(nextID + 1))); break;
            case 8:
                NotificationCenter::defaultCenter().post(WallpaperController::stateChangedNotification);
                break;
        }
    }
    void check(int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // items() is the model's plain recomputation. The item list must match it row for row.
        const auto expected = model->items();
        auto* rows = model->itemList();
        // An assert, not an expect, so a wrong row count stops the check before rows past the end
        // are indexed.
        ASSERT_EQ(rows->rowCount(), static_cast<int>(expected.size()));
        for (int row = 0; row < rows->rowCount(); ++row) {
            const auto index = rows->index(row);
            const GalleryItem& item = expected[std::size_t(row)];
            ASSERT_EQ(rows->data(index, GalleryItemList::IdRole).toString().toStdString(), item.id);
            ASSERT_EQ(rows->data(index, GalleryItemList::NameRole).toString().toStdString(), item.name);
            ASSERT_EQ(rows->data(index, GalleryItemList::CollectionRole).toString(), rawValue(item.collection));
            ASSERT_EQ(rows->data(index, GalleryItemList::LightRole).toString(), rawValue(item.light));
        }
        // Counts and badges by brute force over the served records.
        int all = 0, favorites = 0;
        std::map<std::string, int> byCollection;
        for (const auto& record : served.themes) {
            if (record.value("disabled", false)) continue;
            ++all;
            favorites += controller->settings().favorites().contains(record["id"]);
            const std::string collection = record["collection"];
            // Collections that galleryCollection does not recognise are counted under Landscapes.
            ++byCollection[galleryCollection(collection) ? collection : "Landscapes"];
        }
        EXPECT_EQ(model->count(GalleryLibrary::all), all);
        EXPECT_EQ(model->count(GalleryLibrary::favorites), favorites);
        // The controller never applies a theme in this test, so Now Playing stays empty.
        EXPECT_EQ(model->count(GalleryLibrary::playing), 0) << "nothing is applied";
        for (const auto collection : allGalleryCollections)
            EXPECT_EQ(model->collectionCount(collection), byCollection[rawValue(collection)]) << rawValue(collection);
    }

    // Only ever increases, so a removed theme's id is never reused for a new record.
    int nextID = 0;
};

TEST_F(GalleryPropertyTest, PublishedRowsAndBadgesMatchARecomputationAfterEveryStep) {
    // Starts with 400 to 1000 themes, so lists are long from the first step.
    const int size = 400 + pick(601);
    for (int i = 0; i < size; ++i) served.themes.push_back(randomRecord("theme-" + std::to_string(nextID++)));
    // Published before the service starts, so the first load already sees the catalog.
    served.publish();
    makeModel(startedService(served));
    ASSERT_FALSE(service->catalogError()) << *service->catalogError();
    // Step −1 checks the state right after construction, before any operation.
    check(-1);
    for (int step = 0; step < 45; ++step) {
        // One to three operations run before each drain, so several changes must merge into a
        // single publication.
        for (int burst = 0, n = 1 + pick(3); burst < n; ++burst) operate();
        drain();
        check(step);
        // Stops after a fatal failure, so one broken step does not cascade into 44 more reports.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace zorvik::test

/*
 * Checks the gallery model that the fixture builds over a fallback catalog. It covers the first
 * selection and row order, the tagged properties a window writes, how row changes are batched into
 * one publication per main-queue turn, favourites saved through the settings store, filter boxes,
 * resource readings, and a display list that follows the screens. Each test writes its catalog
 * before calling makeModel. It calls drain wherever queued publication must reach the item list
 * that rowIDs walks.
 */
#include "gallery_fixture.h"

#include <QSignalSpy>

#include "base/file_queue.h"
#include "base/files.h"
#include "ui/gallery/gallery_views.h"

namespace zorvik::test {
namespace {

class GalleryModelTest : public GalleryFixture {
protected:
    // Writes sea, owl and mug in that catalog order, then one disabled record after them, so tests
    // can see that a disabled theme is never listed, counted or selected.
    void writeThree() {
        auto disabled = galleryRecord("zz-disabled", "Disabled");
        disabled["disabled"] = true;
        // The catalog order matters: newest-first lists reverse it, giving mug, owl, sea.
        writeFallback({galleryRecord("sea", "Seaside", "Landscapes", "Day"),
                       galleryRecord("owl", "Owls", "Animals", "Night"),
                       galleryRecord("mug", "Cocoa", "Cozy", "Twilight"), disabled});
    }
};

TEST_F(GalleryModelTest, NewModelSelectsTheNewestEnabledThemeAndListsNewestFirst) {
    writeThree();
    makeModel();
    // zz-disabled comes after mug in the catalog, but only enabled themes can be picked, so mug is
    // chosen.
    EXPECT_EQ(model->selection(), "mug") << "the last enabled catalog theme";
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"mug", "owl", "sea"}));
    EXPECT_EQ(model->selectedItem()->name, "Cocoa");
    EXPECT_EQ(model->selectedDisplay(), "LEFT");
    ASSERT_EQ(model->displays().size(), 1u);
    EXPECT_TRUE(model->displays()[0].isMain);
    // The display reports no theme because the controller has applied nothing, even though the
    // model has a selection.
    EXPECT_FALSE(model->displays()[0].theme) << "nothing selected in the controller";
    EXPECT_FALSE(model->perDisplay());
    EXPECT_FALSE(model->isApplied("mug"));
    // The disabled fourth record is left out of the count of 3.
    EXPECT_EQ(model->count(GalleryLibrary::all), 3);
    EXPECT_EQ(model->count(GalleryLibrary::playing), 0);
    EXPECT_EQ(model->collectionCount(GalleryCollection::cozy), 1);
    EXPECT_EQ(model->collectionCount(GalleryCollection::faith), 0);
    EXPECT_EQ(model->headerTitle(), "All Wallpapers");
    // The sort indices follow this order, so the later setProperty("sort", 1) means sorting by
    // name.
    EXPECT_EQ(model->sortTitles(), (QStringList{"Newest first", "Name", "Lowest resource use"}));
    EXPECT_EQ(model->libraryTitles(), (QStringList{"All Wallpapers", "Favorites", "Now Playing"}));
    // Five collection titles, matching the five collection indices a tag like "collection:N" can
    // reach.
    EXPECT_EQ(model->collectionTitles().size(), 5);
    EXPECT_EQ(model->lightTitles(), (QStringList{"Day", "Twilight", "Night"}));
}

TEST_F(GalleryModelTest, TheWindowsPropertiesWriteTheModelsFields) {
    writeThree();
    makeModel();
    struct Case {
        QString tag;
        std::optional<GalleryDestination> destination;
        std::vector<std::string> rows;
    };
    // Tags are "kind:index" into the library or collection lists. "collection:0" is animals and
    // "library:1" is favorites. An empty tag or an index out of range such as "collection:9"
    // clears the destination and shows every row.
    const std::vector<Case> cases = {
        {"collection:0", GalleryDestination::of(GalleryCollection::animals), {"owl"}},
        {"library:1", GalleryDestination::of(GalleryLibrary::favorites), {}},
        {"", std::nullopt, {"mug", "owl", "sea"}},
        {"library:0", GalleryDestination::of(GalleryLibrary::all), {"mug", "owl", "sea"}},
        {"collection:9", std::nullopt, {"mug", "owl", "sea"}},
    };
    for (const Case& c : cases) {
        model->setProperty("destination", c.tag);
        // Property writes are published only when the main queue runs, so rows are read after
        // drain.
        drain();
        EXPECT_EQ(model->destination(), c.destination) << c.tag.toStdString();
        EXPECT_EQ(rowIDs(), c.rows) << c.tag.toStdString();
    }
    model->setProperty("sort", 1);
    model->setProperty("search", "o");
    // Search "o" keeps mug (Cocoa, Cozy) and owl (Owls) but not sea (Seaside, Landscapes, Day).
    // Name sort puts Cocoa before Owls. The selection is set to sea, which is now hidden.
    model->setProperty("selection", "sea");
    drain();
    EXPECT_EQ(model->sort(), GallerySort::name);
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"mug", "owl"}));
    EXPECT_EQ(model->selectedItem()->id, "sea") << "the selection may name a hidden theme";
    EXPECT_EQ(model->headerTitle(), "All Wallpapers");
    // An empty string clears the selection, and selectedItem reflects this without a drain.
    model->setProperty("selection", "");
    EXPECT_FALSE(model->selectedItem());
}

TEST_F(GalleryModelTest, WithAnEmptyCatalogNothingIsSelected) {
    makeModel();
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(model->selectedItem());
    EXPECT_TRUE(rowIDs().empty());
}

TEST_F(GalleryModelTest, ChangesArePublishedOncePerTurnAsRowMovesNotResets) {
    writeThree();
    makeModel();
    QSignalSpy resets(model->itemList(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(model->itemList(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removals(model->itemList(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy searches(model.get(), &GalleryModel::searchChanged);

    // Four setter calls in one turn. The search goes "o", "", "o", so searchChanged fires three
    // times, while the sort change does not count toward it.
    model->setSearch("o");
    model->setSort(GallerySort::name);
    model->setSearch("");
    model->setSearch("o");  // owl, cocoa; seaside has no "o" but its collection "landscapes" has none either
    // The rows still show the state from before the turn, because publication waits for the main
    // queue.
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"mug", "owl", "sea"})) << "nothing published before the turn";
    drain();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(searches.count(), 3);
    EXPECT_EQ(rowIDs(), idsOfItems(model->items()));
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"mug", "owl"}));
    EXPECT_EQ(resets.count(), 0);
    // Removing sea comes out as one removal, with no reset, even though four setters ran.
    EXPECT_EQ(removals.count(), 1);

    // An announcement that changes nothing moves nothing. The controller's is published before
    // its notice returns, and takes the catalog's waiting publication with it.
    const int movesBefore = static_cast<int>(moves.count());
    // A catalog notice is queued and announces nothing at once.
    NotificationCenter::defaultCenter().post(ThemeDistribution::catalogChangedNotification);
    EXPECT_EQ(announcements, 1);
    // A controller notice announces before post returns and carries the queued catalog change with
    // it. That is why the drain below adds no further announcement.
    NotificationCenter::defaultCenter().post(WallpaperController::stateChangedNotification);
    EXPECT_EQ(announcements, 2);
    drain();
    EXPECT_EQ(announcements, 2);
    // Neither notice changed the catalog or the filters, so no rows move.
    EXPECT_EQ(moves.count(), movesBefore);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(GalleryModelTest, FavouritesAreSavedAndFilterTheFavouritesLibrary) {
    writeThree();
    makeModel();
    model->setDestination(GalleryDestination::of(GalleryLibrary::favorites));
    drain();
    EXPECT_TRUE(rowIDs().empty());

    // Two toggles within one turn. The favourites library lists them newest first, so owl comes
    // before sea.
    model->toggleFavorite("owl");
    model->toggleFavorite("sea");
    drain();
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"owl", "sea"}));
    EXPECT_EQ(model->count(GalleryLibrary::favorites), 2);
    EXPECT_TRUE(model->isFavorite("owl"));
    // The favourites save runs on the file queue, so it is waited for before reading the settings
    // file.
    drainFileWork();  // the save is on its way to disk
    // The file is read with a 1 MiB cap (1 << 20 bytes).
    const auto saved = nlohmann::json::parse(readFileCapped(settings.folder.path() / "defaults.json", 1 << 20));
    // Only checks that "owl" appears somewhere in the saved JSON, not where it sits.
    EXPECT_EQ(saved.dump().find("\"owl\"") != std::string::npos, true) << saved.dump();

    model->toggleFavorite("owl");
    drain();
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"sea"}));
    // A second toggle of owl removes it, leaving only sea in the loaded settings.
    EXPECT_EQ(settings.load()->favorites(), (std::set<std::string>{"sea"}));
}

TEST_F(GalleryModelTest, FilterBoxesReadAndWriteTheirSets) {
    writeThree();
    makeModel();
    // Every light box starts on.
    EXPECT_TRUE(model->membership(GalleryLight::night));
    model->setMembership(GalleryLight::night, true);
    EXPECT_EQ(model->lights().size(), 3u) << "turning on a box that is on changes nothing";
    model->setMembership(GalleryLight::night, false);
    model->setMembership(ResourceImpact::high, false);
    drain();
    // Index 2 is Night in the light titles and the high impact in the impact list. Both were just
    // switched off.
    EXPECT_FALSE(model->lightShown(2));
    EXPECT_FALSE(model->impactShown(2));
    // Without readings no theme has an impact, so switching off any impact hides every row.
    EXPECT_TRUE(rowIDs().empty()) << "no theme has a reading, so an impact filter hides all";
    model->setLightShown(2, true);
    model->setImpactShown(2, true);
    drain();
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"mug", "owl", "sea"}));
}

TEST_F(GalleryModelTest, ReadingsComeFromTheCatalogReferenceElseThisMachine) {
    auto measured = galleryRecord("ref", "Reference");
    // The catalog's own measurement: 3.5 CPU, 7 GPU and 1.5 compositor CPU, taken on 2 displays,
    // with a machine name and a measurement date.
    measured["resources"] = {{"cpu", 3.5},        {"gpu", 7},        {"memoryMB", 180.25}, {"seconds", 60},
                             {"megapixels", 8.3}, {"fps", 30},       {"displays", 2},      {"compositorCPU", 1.5},
                             {"machine", "lab"},  {"measured", "2026-02-01"}};
    writeFallback({measured, galleryRecord("local", "Local")});
    makeModel();
    const auto reference = model->reading("ref");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->source, ResourceReading::Source::reference);
    EXPECT_EQ(reference->machine, "lab");
    EXPECT_EQ(reference->date, "2026-02-01");
    EXPECT_EQ(reference->use.compositorCPU, 1.5);
    // The catalog's date is kept on the reading, not inside the usage figures.
    EXPECT_FALSE(reference->use.date);
    GalleryItem item;
    item.id = "ref";
    // 12 = cpu 3.5 + gpu 7 + compositorCPU 1.5, while memory is not included.
    EXPECT_DOUBLE_EQ(model->resourceCost(item), 12);
    EXPECT_FALSE(model->reading("local")) << "nothing measured here yet";
    // The CPU text is 3.5 + 1.5 compositor = 5 percent.
    EXPECT_EQ(model->resourceLine("ref").value("cpu").toString(), formatPercent(5));
    EXPECT_TRUE(model->resourceLine("local").isEmpty());
    // The catalog measured it on two displays together; the card and the inspector say so.
    EXPECT_TRUE(model->resourceScope("ref").startsWith("For 2 displays together")) << model->resourceScope("ref").toStdString();
    EXPECT_EQ(model->resourceLine("ref").value("scope").toString(), model->resourceScope("ref"));
    EXPECT_TRUE(model->resourceScope("local").isEmpty());
}

TEST_F(GalleryModelTest, DisplaysFollowTheScreensAndTheSelectedOneIsRepaired) {
    screens = {galleryScreen("LEFT", {0, 0, 320, 360}), galleryScreen("RIGHT", {320, 0, 320, 360})};
    writeThree();
    makeModel();
    // Turning off the same-theme-on-all-displays setting puts the model in per-display mode once
    // the change is published.
    controller->settings().setSameThemeOnAllDisplays(false);
    drain();
    EXPECT_TRUE(model->perDisplay());
    model->setSelectedDisplay("RIGHT");
    EXPECT_EQ(model->selectedDisplayInfo()->name, "RIGHT Panel");

    // Unplugging the selected display moves the choice to the first remaining one.
    screens = {galleryScreen("LEFT", {0, 0, 320, 360}), galleryScreen("TOP", {0, -360, 320, 360})};
    NotificationCenter::defaultCenter().post(desktop::screenParametersChangedNotification);
    drain();
    // The selected display no longer exists, so the choice falls back to LEFT, the first remaining
    // screen.
    EXPECT_EQ(model->selectedDisplay(), "LEFT");
    ASSERT_EQ(model->displays().size(), 2u);
    EXPECT_EQ(model->displays()[1].id, "TOP");
    EXPECT_FALSE(model->displays()[1].isMain);

    screens.clear();
    // Called directly here, so no drain is needed before reading the display state.
    model->refreshDisplays();
    EXPECT_FALSE(model->selectedDisplay());
    // With no screens there is no display to select, and per-display mode reads as off.
    EXPECT_FALSE(model->perDisplay());
    EXPECT_TRUE(model->displaysCaption().isEmpty());
    EXPECT_TRUE(model->isApplied("sea") == false) << "nothing applied";
}

}  // namespace
}  // namespace zorvik::test

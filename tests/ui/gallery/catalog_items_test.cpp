/*
 * Checks how catalogItems turns the distribution service's catalog records into GalleryItem
 * values, and that the gallery enums' raw strings round-trip. Each fixture test writes records
 * with writeFallback, builds a service with makeService and compares the items catalogItems
 * returns. One test also passes the items through a GalleryItemList to see the escaped name the
 * cards read. The enum test needs no fixture and checks the order of the raw titles and that they
 * match exactly.
 */
#include <gtest/gtest.h>

#include "distribution/service/distribution_fixture.h"
#include "ui/gallery/gallery_item.h"
#include "ui/gallery/gallery_item_list.h"

namespace zorvik::test {
namespace {

// A catalog record with the given id, title, collection and light.
nlohmann::json itemRecord(const std::string& id, const std::string& title, const std::string& collection,
                          const std::string& light) {
    // Starts from the fixture's testing::themeJSON record for the id and overwrites only the
    // fields these tests vary: an English title, the collection and the light.
    nlohmann::json record = testing::themeJSON(id);
    record["titles"] = {{"en", title}};
    record["collection"] = collection;
    record["light"] = light;
    return record;
}

class CatalogItemsTest : public DistributionFixture {};

TEST_F(CatalogItemsTest, EnabledThemesInCatalogOrderWithMatchedClasses) {
    auto disabled = itemRecord("gone", "Gone", "Cozy", "Night");
    disabled["disabled"] = true;
    auto enabled = itemRecord("kept", "Kept", "Faith", "Twilight");
    enabled["disabled"] = false;
    writeFallback({
        itemRecord("first", "First", "Animals", "Night"),
        itemRecord("lower", "Lower", "animals", "night"),  // case-sensitive: not Animals, not Night
        disabled,
        enabled,
        itemRecord("odd", "Odd", "Mountains", "Dusk"),
        itemRecord("abstract", "Abstract Art", "Abstract", "Day"),
    });
    const auto service = makeService();

    // Only "gone" is dropped, because its disabled is true, while an explicit false keeps "kept".
    // Collection and light match only their exact raw titles, so "lower" and "odd" both fall back
    // to landscapes and day. The remaining items keep the order of the records.
    const std::vector<GalleryItem> expected = {
        {"first", "First", false, GalleryCollection::animals, GalleryLight::night},
        {"lower", "Lower", false, GalleryCollection::landscapes, GalleryLight::day},
        {"kept", "Kept", false, GalleryCollection::faith, GalleryLight::twilight},
        {"odd", "Odd", false, GalleryCollection::landscapes, GalleryLight::day},
        {"abstract", "Abstract Art", false, GalleryCollection::abstract, GalleryLight::day},
    };
    EXPECT_EQ(catalogItems(*service), expected);
}

TEST_F(CatalogItemsTest, TitleInNeitherTheUsersLanguageNorEnglishIsTheId) {
    auto untitled = itemRecord("untitled", "x", "Cozy", "Day");
    // Only an "xx" title remains, so no title is found and the name falls back to the id.
    untitled["titles"] = {{"xx", "Fremd"}};
    writeFallback({untitled});
    const auto items = catalogItems(*makeService());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "untitled");
}

// A title is the catalog's text: the item keeps it as written for the search and the name order,
// and the list the cards read shows it escaped, so it cannot turn the words around it backwards.
TEST_F(CatalogItemsTest, ATitleIsKeptAsWrittenAndShownEscaped) {
    const std::string title = "Night\n\xE2\x80\xAE" "gnirpS";
    writeFallback({itemRecord("tricky", title, "Cozy", "Day")});
    const auto items = catalogItems(*makeService());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, title);
    GalleryItemList list;
    list.setItems(items);
    // NameRole is the text the cards read, and the escapes arrive as literal backslash sequences.
    EXPECT_EQ(list.data(list.index(0), GalleryItemList::NameRole).toString().toStdString(), "Night\\n\\u202egnirpS");
}

// With no writeFallback call the service has no records, so the result is an empty list.
TEST_F(CatalogItemsTest, EmptyCatalogGivesNoItems) { EXPECT_TRUE(catalogItems(*makeService()).empty()); }

TEST(GalleryEnums, RawValuesAreTheTitlesAndRoundTrip) {
    std::vector<std::string> titles;
    for (const auto collection : allGalleryCollections) {
        titles.push_back(rawValue(collection));
        EXPECT_EQ(galleryCollection(rawValue(collection)), collection);
    }
    for (const auto light : allGalleryLights) {
        titles.push_back(rawValue(light));
        EXPECT_EQ(galleryLight(rawValue(light)), light);
    }
    // Collections come first, then lights, each in the order of its all* array, and each raw value
    // is the capitalised display title.
    EXPECT_EQ(titles, (std::vector<std::string>{"Animals", "Landscapes", "Cozy", "Faith", "Abstract", "Day",
                                                 "Twilight", "Night"}));
    // A trailing space gives no match, so galleryLight does not trim its input.
    EXPECT_FALSE(galleryLight("Night "));
}

}  // namespace
}  // namespace zorvik::test

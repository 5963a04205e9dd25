#pragma once

// One theme as the gallery and the settings window list it: the catalog entry reduced to what
// the lists show and filter by. Plain values, no Qt: the settings window's theme list and the
// gallery's model build on the same records.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct CatalogTheme;
class ThemeDistribution;

// Raw values double as the titles shown to the user; the array order is the order of the lists.
enum class GalleryCollection { animals, landscapes, cozy, faith, abstract };
enum class GalleryLight { day, twilight, night };

inline constexpr std::array<GalleryCollection, 5> allGalleryCollections = {
    GalleryCollection::animals, GalleryCollection::landscapes, GalleryCollection::cozy, GalleryCollection::faith,
    GalleryCollection::abstract};
inline constexpr std::array<GalleryLight, 3> allGalleryLights = {GalleryLight::day, GalleryLight::twilight,
                                                                 GalleryLight::night};

const char* rawValue(GalleryCollection collection);
const char* rawValue(GalleryLight light);
// Exact, case-sensitive matches of the raw values; none for any other text.
std::optional<GalleryCollection> galleryCollection(std::string_view raw);
std::optional<GalleryLight> galleryLight(std::string_view raw);

struct GalleryItem {
    std::string id;
    std::string name;  // the catalog entry's title in the user's language (UTF-8)
    bool classic = false;  // never set for items made from the catalog
    GalleryCollection collection = GalleryCollection::landscapes;
    GalleryLight light = GalleryLight::day;

    bool operator==(const GalleryItem&) const = default;
};

// The enabled themes of a catalog as items, in catalog order. An unknown collection text lists
// the theme under landscapes, an unknown light class counts as day.
std::vector<GalleryItem> catalogItems(const std::vector<CatalogTheme>& catalog);
std::vector<GalleryItem> catalogItems(const ThemeDistribution& distribution);
// The application's distribution service's catalog (main thread).
std::vector<GalleryItem> catalogItems();

}  // namespace zorvik

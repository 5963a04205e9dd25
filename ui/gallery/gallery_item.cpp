/*
 * Turns catalog entries into gallery items, and maps the collection and light enums to their raw
 * text and back. Parsing tries each value of the all-values arrays and compares its raw value with
 * the text, so one switch per enum serves both directions. catalogItems keeps catalog order, skips
 * disabled entries, and falls back to landscapes and day when the text matches no raw value.
 */
#include "ui/gallery/gallery_item.h"

#include "distribution/catalog_records.h"
#include "distribution/theme_distribution.h"

namespace zorvik {

const char* rawValue(GalleryCollection collection) {
    switch (collection) {
        case GalleryCollection::animals: return "Animals";
        case GalleryCollection::landscapes: return "Landscapes";
        case GalleryCollection::cozy: return "Cozy";
        case GalleryCollection::faith: return "Faith";
        case GalleryCollection::abstract: return "Abstract";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it
    // answers with landscapes' text, the same default that catalogItems uses.
    return "Landscapes";
}

const char* rawValue(GalleryLight light) {
    switch (light) {
        case GalleryLight::day: return "Day";
        case GalleryLight::twilight: return "Twilight";
        case GalleryLight::night: return "Night";
    }
    return "Day";
}

std::optional<GalleryCollection> galleryCollection(std::string_view raw) {
    for (const GalleryCollection collection : allGalleryCollections)
        if (raw == rawValue(collection)) return collection;
    return std::nullopt;
}

std::optional<GalleryLight> galleryLight(std::string_view raw) {
    for (const GalleryLight light : allGalleryLights)
        if (raw == rawValue(light)) return light;
    return std::nullopt;
}

std::vector<GalleryItem> catalogItems(const std::vector<CatalogTheme>& catalog) {
    std::vector<GalleryItem> items;
    items.reserve(catalog.size());
    for (const CatalogTheme& theme : catalog) {
        // Disabled entries never become items, so no list or count built from these items includes
        // them.
        if (theme.isDisabled()) continue;
        items.push_back({.id = theme.id,
                         .name = theme.localizedTitle(),
                         .classic = false,
                         .collection = galleryCollection(theme.collection).value_or(GalleryCollection::landscapes),
                         .light = galleryLight(theme.light).value_or(GalleryLight::day)});
    }
    return items;
}

std::vector<GalleryItem> catalogItems(const ThemeDistribution& distribution) {
    return catalogItems(distribution.catalog());
}

std::vector<GalleryItem> catalogItems() { return catalogItems(*ThemeDistribution::shared()); }

}  // namespace zorvik

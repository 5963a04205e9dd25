#pragma once

// What the grid shows: the catalog items narrowed by the sidebar's destination, the time-of-day
// and resource-use boxes and the search text, in the chosen order. A pure function of the items
// and of the few facts it asks about a theme, so the model, its tests and its benchmark compute
// the same list.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/resource_monitor.h"
#include "ui/gallery/gallery_item.h"

namespace zorvik {

enum class GalleryLibrary { all, favorites, playing };
enum class GallerySort { newest, name, lightest };

inline constexpr std::array<GalleryLibrary, 3> allGalleryLibraries = {GalleryLibrary::all, GalleryLibrary::favorites,
                                                                      GalleryLibrary::playing};
inline constexpr std::array<GallerySort, 3> allGallerySorts = {GallerySort::newest, GallerySort::name,
                                                               GallerySort::lightest};
inline constexpr std::array<ResourceImpact, 3> allResourceImpacts = {ResourceImpact::low, ResourceImpact::medium,
                                                                     ResourceImpact::high};

// The raw values are the titles shown ("All Wallpapers", "Newest first", ...).
const char* rawValue(GalleryLibrary library);
const char* rawValue(GallerySort sort);

// A sidebar row: a library or a collection.
struct GalleryDestination {
    enum class Kind { library, collection };
    Kind kind = Kind::library;
    GalleryLibrary library = GalleryLibrary::all;
    GalleryCollection collection = GalleryCollection::animals;

    static GalleryDestination of(GalleryLibrary library) { return {Kind::library, library, {}}; }
    static GalleryDestination of(GalleryCollection collection) { return {Kind::collection, {}, collection}; }
    // The payload of the other case is not compared.
    friend bool operator==(const GalleryDestination& a, const GalleryDestination& b) {
        if (a.kind != b.kind) return false;
        return a.kind == Kind::library ? a.library == b.library : a.collection == b.collection;
    }
};

struct GalleryFilter {
    std::string search;
    std::optional<GalleryDestination> destination = GalleryDestination::of(GalleryLibrary::all);
    std::set<GalleryLight> lights{allGalleryLights.begin(), allGalleryLights.end()};
    std::set<ResourceImpact> impacts{allResourceImpacts.begin(), allResourceImpacts.end()};
    GallerySort sort = GallerySort::newest;

    bool operator==(const GalleryFilter&) const = default;
};

// What the filter asks about a theme beyond its item.
struct GalleryFacts {
    std::set<std::string> favorites;
    std::function<bool(const std::string& id)> playing;
    std::function<std::optional<ResourceReading>(const std::string& id)> reading;
};

// The lightest order's key: cpu + compositor CPU (when present and not negative) + the effective
// GPU; infinity without a reading.
double resourceCost(const std::optional<ResourceReading>& reading);
// The figures the cards and bars show: CPU with the compositor's share, the larger of the view's
// GPU and the system's playing-minus-paused GPU when both system figures exist.
double effectiveCPU(const ResourceUse& use);
double effectiveGPU(const ResourceUse& use);

// The grid's content. Readings are asked only when the impact boxes or the order need them.
std::vector<GalleryItem> filteredItems(std::vector<GalleryItem> items, const GalleryFilter& filter,
                                       const GalleryFacts& facts);

}  // namespace zorvik

/*
 * Builds the grid's list in one pass and one sort. Each item is tested against the time-of-day
 * set, the destination, the impact boxes and the search query. A kept item carries its resource
 * cost when the lightest order needs it. The cost helpers combine CPU and GPU readings the same
 * way the cards show them.
 */
#include "ui/gallery/gallery_filter.h"

#include <algorithm>
#include <limits>

#include "ui/gallery/gallery_text.h"

namespace zorvik {

const char* rawValue(GalleryLibrary library) {
    switch (library) {
        case GalleryLibrary::all: return "All Wallpapers";
        case GalleryLibrary::favorites: return "Favorites";
        case GalleryLibrary::playing: return "Now Playing";
    }
    return "All Wallpapers";
}

const char* rawValue(GallerySort sort) {
    switch (sort) {
        case GallerySort::newest: return "Newest first";
        case GallerySort::name: return "Name";
        case GallerySort::lightest: return "Lowest resource use";
    }
    return "Newest first";
}

double effectiveCPU(const ResourceUse& use) {
    // A missing or negative compositor figure adds nothing: cpu 4 with compositor 1.5 gives 5.5,
    // with −1 gives 4.
    return use.cpu + (use.compositorCPU && *use.compositorCPU >= 0 ? *use.compositorCPU : 0);
}

double effectiveGPU(const ResourceUse& use) {
    // Only when both system figures exist; gpu 2 with playing 9 and paused 5 gives max(2, 4) = 4.
    if (use.systemGPUPlaying && use.systemGPUPaused) return std::max(use.gpu, *use.systemGPUPlaying - *use.systemGPUPaused);
    return use.gpu;
}

double resourceCost(const std::optional<ResourceReading>& reading) {
    // Infinity sorts themes without a reading after all measured ones in the lightest order.
    if (!reading) return std::numeric_limits<double>::infinity();
    return effectiveCPU(reading->use) + effectiveGPU(reading->use);
}

namespace {

bool inDestination(const GalleryItem& item, const std::optional<GalleryDestination>& destination,
                   const GalleryFacts& facts) {
    // No destination keeps every item.
    if (!destination) return true;
    if (destination->kind == GalleryDestination::Kind::collection) return item.collection == destination->collection;
    switch (destination->library) {
        case GalleryLibrary::all: return true;
        case GalleryLibrary::favorites: return facts.favorites.contains(item.id);
        // An empty playing callback counts no item as playing.
        case GalleryLibrary::playing: return facts.playing && facts.playing(item.id);
    }
    return true;
}

bool matchesSearch(const GalleryItem& item, const QString& query) {
    // The query is already in search form; it matches as a substring of the name, the collection
    // title or the time-of-day title.
    if (searchForm(QString::fromStdString(item.name)).contains(query)) return true;
    if (searchForm(QString::fromUtf8(rawValue(item.collection))).contains(query)) return true;
    return searchForm(QString::fromUtf8(rawValue(item.light))).contains(query);
}

}  // namespace

std::vector<GalleryItem> filteredItems(std::vector<GalleryItem> items, const GalleryFilter& filter,
                                       const GalleryFacts& facts) {
    // Normalized once here so every item is compared with the same text; a query that trims to
    // nothing skips the search test.
    const QString query = searchForm(trimSpacesAndTabs(QString::fromStdString(filter.search)));
    // The impact boxes narrow the list only when at least one box is unticked.
    const bool impactFiltered = filter.impacts.size() < allResourceImpacts.size();
    const bool needsCost = filter.sort == GallerySort::lightest;

    struct Kept {
        GalleryItem item;
        double cost = 0;
    };
    std::vector<Kept> kept;
    kept.reserve(items.size());
    for (GalleryItem& item : items) {
        if (!filter.lights.contains(item.light)) continue;
        if (!inDestination(item, filter.destination, facts)) continue;
        std::optional<ResourceReading> reading;
        // A reading is asked for only when a box or the order needs it; an empty reading callback
        // gives none.
        if (impactFiltered || needsCost) reading = facts.reading ? facts.reading(item.id) : std::nullopt;
        // With impacts narrowed, an item lacking a reading or its compositor figure is dropped,
        // whichever boxes remain.
        if (impactFiltered &&
            (!reading || !reading->use.compositorCPU || !filter.impacts.contains(reading->use.impact())))
            continue;
        if (!query.isEmpty() && !matchesSearch(item, query)) continue;
        kept.push_back({std::move(item), needsCost ? resourceCost(reading) : 0});
    }

    switch (filter.sort) {
        case GallerySort::newest:
            // Newest first is simply the input order reversed.
            std::reverse(kept.begin(), kept.end());
            break;
        case GallerySort::name: {
            // Sorting index pairs computes nameSortKey once per item and moves each item only once
            // afterwards.
            std::vector<std::pair<std::string, std::size_t>> keys;
            keys.reserve(kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) keys.emplace_back(nameSortKey(kept[i].item.name), i);
            // Equal names: a catalog item before a classic one, then catalog order (stable).
            std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
                if (a.first != b.first) return a.first < b.first;
                return !kept[a.second].item.classic && kept[b.second].item.classic;
            });
            std::vector<Kept> sorted;
            sorted.reserve(kept.size());
            for (const auto& key : keys) sorted.push_back(std::move(kept[key.second]));
            kept = std::move(sorted);
            break;
        }
        case GallerySort::lightest:
            // The stable sort keeps input order among equal costs, including all the infinite
            // ones.
            std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.cost < b.cost; });
            break;
    }
    std::vector<GalleryItem> result;
    result.reserve(kept.size());
    for (Kept& entry : kept) result.push_back(std::move(entry.item));
    return result;
}

}  // namespace zorvik

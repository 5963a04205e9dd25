/*
 * Checks filteredItems, which narrows and orders gallery items by a GalleryFilter using facts
 * about favorites, what plays and resource readings. It also checks resourceCost, which turns a
 * reading into one sortable figure. FilterScene holds eight items and readings for seven of them,
 * and its facts answer favorites, playing and readings from that data. Each FilterCase changes a
 * default filter, and the resulting ids are compared in order.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <limits>
#include <map>

#include "ui/gallery/gallery_filter.h"

namespace zorvik::test {
namespace {

GalleryItem filterItem(const std::string& id, const std::string& name, GalleryCollection collection,
                       GalleryLight light) {
    return {id, name, false, collection, light};
}

// memoryMB is fixed at 100 and does not enter the cost, as the scene's figures show: a costs 5 + 2
// + 1 = 8.
ResourceReading readingOf(double cpu, double gpu, std::optional<double> compositor) {
    ResourceReading reading;
    reading.use.cpu = cpu;
    reading.use.gpu = gpu;
    reading.use.memoryMB = 100;
    reading.use.compositorCPU = compositor;
    return reading;
}

// A catalog that every case narrows: ids a..h in catalog order.
struct FilterScene {
    // The names test ordering edge cases: a decomposed accent in c, a character outside the basic
    // plane in d, a fullwidth letter in e, and equal names in b and f.
    std::vector<GalleryItem> items = {
        filterItem("a", "Zebra", GalleryCollection::animals, GalleryLight::night),
        filterItem("b", "apple", GalleryCollection::cozy, GalleryLight::day),
        filterItem("c", "Cafe\u0301", GalleryCollection::landscapes, GalleryLight::twilight),
        filterItem("d", "\U0001F600x", GalleryCollection::faith, GalleryLight::day),
        filterItem("e", "\uFF21bc", GalleryCollection::abstract, GalleryLight::night),
        filterItem("f", "apple", GalleryCollection::landscapes, GalleryLight::day),
        filterItem("g", "Light heavy", GalleryCollection::animals, GalleryLight::day),
        filterItem("h", "Unmeasured", GalleryCollection::cozy, GalleryLight::twilight),
    };
    // h has no reading, so it is unmeasured. A cost is cpu plus gpu plus a positive compositor
    // figure.
    std::map<std::string, ResourceReading> readings = {
        {"a", readingOf(5, 2, 1)},          // low, cost 8
        {"b", readingOf(30, 2, 1)},         // medium, cost 33
        {"c", readingOf(50, 30, 5)},        // high, cost 85
        {"d", readingOf(1, 1, std::nullopt)},  // no compositor figure, cost 2
        {"e", readingOf(5, 2, -3)},         // low; a negative compositor figure adds nothing, cost 7
        {"f", readingOf(5, 2, 1)},          // cost 8, as a
        {"g", readingOf(0, 0, 0)},          // cost 0
    };
    // Favorites are b and e, and playing are c and g. Readings are looked up by id, and h gets no
    // value. The reading lambda captures this, so the facts must not outlive the scene.
    GalleryFacts facts() const {
        return {.favorites = {"b", "e"},
                .playing = [](const std::string& id) { return id == "c" || id == "g"; },
                .reading = [this](const std::string& id) -> std::optional<ResourceReading> {
                    const auto found = readings.find(id);
                    if (found == readings.end()) return std::nullopt;
                    return found->second;
                }};
    }
};

std::vector<std::string> idsOf(const std::vector<GalleryItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

struct FilterCase {
    const char* name;
    std::function<void(GalleryFilter&)> change;
    std::vector<std::string> expected;
};

TEST(GalleryFilter, NarrowsAndOrdersTheCatalog) {
    using L = GalleryLight;
    using I = ResourceImpact;
    // The default filter keeps all eight items, newest first. For lightest the costs run g 0, d 2,
    // e 7, a and f 8 with a first as in the catalog, then b 33, c 85, and h last with no reading.
    const std::vector<FilterCase> cases = {
        {"newest: reverse catalog order", [](GalleryFilter&) {}, {"h", "g", "f", "e", "d", "c", "b", "a"}},
        {"name: composed code points, equal names keep catalog order",
         [](GalleryFilter& f) { f.sort = GallerySort::name; },
         // "Café" < "Light" < "Unmeasured" < "Zebra" < "apple"(b) < "apple"(f) < "Ａbc" < "😀x"
         {"c", "g", "h", "a", "b", "f", "e", "d"}},
        {"lightest: unmeasured last, equal costs in catalog order",
         [](GalleryFilter& f) { f.sort = GallerySort::lightest; },
         {"g", "d", "e", "a", "f", "b", "c", "h"}},
        {"search trims spaces and tabs, finds the light", [](GalleryFilter& f) { f.search = " \tNight  "; },
         {"e", "a"}},
        {"search keeps a line break", [](GalleryFilter& f) { f.search = "night\n"; }, {}},
        {"search finds the collection", [](GalleryFilter& f) { f.search = "cozy"; }, {"h", "b"}},
        {"search composes before comparing", [](GalleryFilter& f) { f.search = "caf\u00e9"; }, {"c"}},
        {"search is case-insensitive on names", [](GalleryFilter& f) { f.search = "APPLE"; }, {"f", "b"}},
        {"no lights: nothing", [](GalleryFilter& f) { f.lights.clear(); }, {}},
        {"twilight only", [](GalleryFilter& f) { f.lights = {L::twilight}; }, {"h", "c"}},
        {"no impacts: nothing", [](GalleryFilter& f) { f.impacts.clear(); }, {}},
        {"low only hides unmeasured and readings without the compositor figure",
         [](GalleryFilter& f) { f.impacts = {I::low}; }, {"g", "f", "e", "a"}},
        {"medium and high", [](GalleryFilter& f) { f.impacts = {I::medium, I::high}; }, {"c", "b"}},
        {"favorites", [](GalleryFilter& f) { f.destination = GalleryDestination::of(GalleryLibrary::favorites); },
         {"e", "b"}},
        {"now playing", [](GalleryFilter& f) { f.destination = GalleryDestination::of(GalleryLibrary::playing); },
         {"g", "c"}},
        {"collection", [](GalleryFilter& f) { f.destination = GalleryDestination::of(GalleryCollection::animals); },
         {"g", "a"}},
        {"no destination: everything", [](GalleryFilter& f) { f.destination.reset(); },
         {"h", "g", "f", "e", "d", "c", "b", "a"}},
        {"filters combine", [](GalleryFilter& f) {
             // Day keeps b, d, f and g. The search "e" drops d, whose name has no e, and name
             // order puts "Light heavy" before the two "apple" items.
             f.lights = {L::day};
             f.search = "e";  // not in "day", so only names count
             f.sort = GallerySort::name;
         }, {"g", "b", "f"}},
    };
    // Each case starts from a fresh default filter, so no change carries over to the next case.
    const FilterScene scene;
    for (const FilterCase& c : cases) {
        GalleryFilter filter;
        c.change(filter);
        EXPECT_EQ(idsOf(filteredItems(scene.items, filter, scene.facts())), c.expected) << c.name;
    }
}

// With equal names the classic item sorts after the catalog item, even though it comes first in
// the list.
TEST(GalleryFilter, ClassicItemGoesAfterACatalogItemOfTheSameName) {
    std::vector<GalleryItem> items = {filterItem("old", "Same", GalleryCollection::cozy, GalleryLight::day),
                                      filterItem("new", "Same", GalleryCollection::cozy, GalleryLight::day)};
    items[0].classic = true;
    GalleryFilter filter;
    filter.sort = GallerySort::name;
    // Empty facts are enough, since the name sort needs no readings or favorites.
    EXPECT_EQ(idsOf(filteredItems(items, filter, {})), (std::vector<std::string>{"new", "old"}));
}

TEST(GalleryFilter, ResourceCost) {
    // An item with no reading costs infinity, which puts unmeasured items last under lightest.
    EXPECT_EQ(resourceCost(std::nullopt), std::numeric_limits<double>::infinity());
    ResourceReading reading = readingOf(10, 12, 4);
    // 10 + 12 + 4 = 26.
    EXPECT_DOUBLE_EQ(resourceCost(reading), 26);
    reading.use.systemGPUPlaying = 30;
    EXPECT_DOUBLE_EQ(resourceCost(reading), 26) << "one system figure alone changes nothing";
    reading.use.systemGPUPaused = 10;
    // With both system figures set, 30 − 10 = 20 replaces the gpu figure 12 because it is larger:
    // 10 + 20 + 4 = 34.
    EXPECT_DOUBLE_EQ(resourceCost(reading), 34) << "playing minus paused is the larger GPU figure";
    reading.use.compositorCPU = -1;
    // The negative compositor figure adds nothing: 10 + 20 = 30.
    EXPECT_DOUBLE_EQ(resourceCost(reading), 30);
}

}  // namespace
}  // namespace zorvik::test

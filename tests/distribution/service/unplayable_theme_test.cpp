// Packages that load but that no layer tree plays are refused on the install road, with the
// tree's own words: by the library's install and by zv-validate. The table holds a package for
// every refusal of the tree, so a refusal the tree gains later fails here until it has a package
// that shows validation refusing it too.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/layer_tree_refusals.h"
#include "core/layertree/v2_layer_tree.h"
#include "distribution/theme_distribution.h"
#include "distribution/library/library_fixture.h"
#include "helpers/package_builder.h"
#include "helpers/package_builder_v2.h"
#include "helpers/temporary_folder.h"
#include "tools/tool_run.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What building the application's layer tree over the package says; empty when it builds. The
// tree is the kind the application builds: on a scene grid ("grid24"), which a version-1 scene
// never has.
std::string treeRefusal(const fs::path& package, const std::string& id) {
    try {
        V2LayerTree::Arguments a;
        a.theme = DesktopTheme::load(package, id);
        a.still = V2LayerTree::stillImage(*a.theme, false, 64, 36, 1);
        a.width = 64;
        a.height = 36;
        a.variant = "grid24";
        a.epoch = hostTime();
        a.services = V2ZoneServices::unavailable();
        V2LayerTree::make(a);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The refusal the package meets first, as the install road judges it; none when it plays.
const LayerTreeRefusal* refusalMet(const fs::path& package, const std::string& id) {
    const LayerTreeRefusal* refused = nullptr;
    try {
        checkLayerTreeAccepts(*DesktopTheme::load(package, id)->scene(), &refused);
    } catch (const std::exception&) {
    }
    return refused;
}

// The one refusal whose words hold `fragment`.
const LayerTreeRefusal* refusalAbout(const std::string& fragment) {
    const LayerTreeRefusal* found = nullptr;
    for (const LayerTreeRefusal& refusal : layerTreeRefusals())
        if (refusal.what.find(fragment) != std::string_view::npos) {
            EXPECT_EQ(found, nullptr) << "\"" << fragment << "\" names more than one refusal";
            found = &refusal;
        }
    EXPECT_NE(found, nullptr) << "no refusal is about \"" << fragment << "\"";
    return found;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

json region(double l, double t, double r, double b) { return {{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}; }

// `base` with the member at `pointer` set to `value`.
json with(json base, const char* pointer, json value) {
    base[json::json_pointer(pointer)] = std::move(value);
    return base;
}

constexpr const char* kInvalid = "The animation download could not be verified. Please try again.";
constexpr const char* kExport = "The animation could not be exported. Please try again.";
constexpr const char* kUnsupported = "Animation for this theme is still being prepared.";
constexpr const char* kSpriteSheet = "Engine v2: sprite-sheet flipbooks are not supported. No effects were dropped.";

std::string modules(const char* keys) {
    return std::string("Engine v2: unsupported authored modules: ") + keys + ". No effects were dropped.";
}

TEST(UnplayableTheme, TheInstallRoadRefusesEveryRefusalOfTheTreeWithItsText) {
    // Entries that play, over the package's one image "master.png"; the cases break them.
    const json area = region(0.1, 0.2, 0.9, 0.9);
    const json blink = {{"closedPatchRes", "master.png"},          {"closedPatch", region(0.4, 0.3, 0.6, 0.5)},
                        {"leftEye", region(0.42, 0.38, 0.48, 0.42)}, {"rightEye", region(0.52, 0.38, 0.58, 0.42)},
                        {"timesInLoop", {0.5}}};
    const json sheet = {{"res", "master.png"}, {"cells", {region(0, 0, 1, 1)}}};
    const json sprite = {{"sheet", sheet}, {"placements", {{{"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"cell", 0}}}}};
    const json drifter = {{"sheet", sheet}, {"cell", 0}, {"width", 0.1}, {"v", 0.3}};
    const json flipbook = {{"files", {"master.png", "master.png"}}, {"sequence", {0, 1}}, {"fps", 1}, {"u", 0.1},
                           {"v", 0.1}, {"width", 0.1}};
    const json leaf = {{"kind", "LEAF"}, {"region", area},  {"count", 2},          {"seed", 1}, {"sizeDp", 8},
                       {"sheet", "master.png"}, {"cells", {{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}}}},
                       {"sources", {{{"u", 0.5}, {"v", 0.5}}}}};
    const json smoke = {{"kind", "SMOKE"}, {"count", 3}, {"seed", 2}, {"region", area}, {"sizeDp", 8}, {"color", 0}};
    const json firefly = {{"kind", "FIREFLY"}, {"count", 1}, {"seed", 2}, {"region", area}, {"sizeDp", 4},
                          {"color", 0xFFEE88}};
    const json light = {{"amount", 0.02}, {"warmColor", 0xFF8000}, {"coolColor", 0x0080FF}, {"cyclesPerLoop", 1}};

    const struct {
        const char* name;
        const char* about;    // a fragment of the words of the refusal the package meets; "" for none
        json scene;           // members added to (or replacing those of) {"loopSeconds": 12}
        std::string refusal;  // the tree's text; empty: the package plays
        bool version2 = false;
    } cases[] = {
        {"warps", "modules", {{"warps", {{{"kind", "DRIFT"}, {"cyclesPerLoop", 2}}}}}, modules("warps")},
        {"rays", "modules", {{"rays", {{{"u", 0.5}, {"v", 0.1}}}}}, modules("rays")},
        {"breathing layers", "modules", {{"breathingLayers", {{{"region", area}}}}}, modules("breathingLayers")},
        {"candle flames", "modules", {{"candleFlames", {{{"u", 0.5}, {"v", 0.5}}}}}, modules("candleFlames")},
        {"two at once", "modules", {{"warps", {1}}, {"candleFlames", {1}}}, modules("candleFlames, warps")},
        {"a flipbook without files", "sprite-sheet", {{"flipbooks", {{{"a", 1}}}}}, kSpriteSheet},
        {"a flipbook of no files", "sprite-sheet", {{"flipbooks", {with(flipbook, "/files", json::array())}}},
         kSpriteSheet},
        // A sheet flipbook's frame order counts its cells, not its (absent) files: what is wrong
        // with it is the sheet, not a range.
        {"a sheet flipbook with a frame order", "sprite-sheet",
         {{"flipbooks", {{{"sheet", sheet}, {"sequence", {0, 3}}, {"fps", 2}}}}}, kSpriteSheet},
        {"foam count 65", "version-1 numbers",
         {{"foam", {{{"region", area}, {"count", 65}, {"seed", 3}, {"lengthDp", 20}, {"cyclesPerLoop", 2}}}}},
         kInvalid},
        {"a flipbook sequence past its files", "version-1 numbers",
         {{"flipbooks", {with(flipbook, "/sequence", {0, 2})}}}, kInvalid},
        {"an unknown atmosphere kind", "atmosphere kinds", {{"atmosphere", {{{"kind", "FOG"}, {"count", 3}}}}},
         kUnsupported},
        {"smoke without a scene grid", "smoke", {{"atmosphere", {smoke}}}, kUnsupported},
        {"falling leaves in a version-1 scene", "LEAF", {{"atmosphere", {leaf}}}, kInvalid},
        {"a blink's missing patch", "image names", {{"blinks", {with(blink, "/closedPatchRes", "gone.png")}}},
         kInvalid},
        {"a flipbook's missing frame", "image names", {{"flipbooks", {with(flipbook, "/files/1", "gone.png")}}},
         kInvalid},
        {"a flipbook frame named by a number", "image names", {{"flipbooks", {with(flipbook, "/files/1", 7)}}},
         kInvalid},
        {"a placed sprite's missing sheet", "image names", {{"sprites", {with(sprite, "/sheet/res", "gone.png")}}},
         kInvalid},
        {"a drifter's missing sheet", "image names", {{"drifters", {with(drifter, "/sheet/res", "gone.png")}}},
         kInvalid},
        {"a sprite cell of no size", "sprite cells",
         {{"sprites", {with(sprite, "/sheet/cells/0", region(0.5, 0.2, 0.5, 0.8))}}}, kExport},
        {"a sprite cell off its sheet", "sprite cells",
         {{"sprites", {with(sprite, "/sheet/cells/0", region(1.5, 0.2, 1.9, 0.8))}}}, kExport},
        // A gust over 119 and 120 loops would bake 1.7 million values.
        {"a sprite gust too long to bake", "keyframe tracks",
         {{"sprites", {with(sprite, "/placements/0/gust", {{"loops1", 119}, {"loops2", 120}})}}}, kInvalid},
        // Without a grid a firefly bakes 12 values a second over its span, a blink 30 around its
        // windows, the light 5 over the loop; a track holds an hour at 12 a second.
        {"a firefly over a loop past an hour", "keyframe tracks",
         {{"loopSeconds", 3601}, {"atmosphere", {firefly}}}, kInvalid},
        {"a flying firefly over a period past an hour", "keyframe tracks",
         {{"loopSeconds", 1201},
          {"drifters", {with(drifter, "/loopsPerCrossing", 3)}},
          {"atmosphere", {with(firefly, "/flight", 0.1)}}},
         kInvalid},
        {"a firefly of no cycles", "keyframe tracks", {{"atmosphere", {with(firefly, "/cyclesPerLoop", 0)}}}, kInvalid},
        {"a blink that lasts 24 minutes", "keyframe tracks",
         {{"loopSeconds", 3100}, {"blinks", {with(blink, "/durationSeconds", 1450)}}}, kInvalid},
        {"a light over a loop of two hours and a half", "keyframe tracks", {{"loopSeconds", 8641}, {"light", light}},
         kInvalid},

        {"empty modules play", "", {{"warps", json::array()}, {"rays", nullptr}, {"flipbooks", json::array()}}, ""},
        {"snow plays", "", {{"atmosphere", {{{"kind", "SNOW"}, {"count", 3}, {"region", area}}}}}, ""},
        {"images the package holds play", "",
         {{"blinks", {blink}}, {"sprites", {sprite}}, {"drifters", {drifter}}, {"flipbooks", {flipbook}}}, ""},
        // A drifter's empty cell leaves its copies blank.
        {"a drifter cell of no size plays", "",
         {{"drifters", {with(drifter, "/sheet/cells/0", region(0.5, 0.2, 0.5, 0.8))}}}, ""},
        // Nothing reads the sheet of a sprite that is placed nowhere.
        {"an unplaced sprite's missing sheet plays", "",
         {{"sprites", {with(with(sprite, "/sheet/res", "gone.png"), "/placements", json::array())}}}, ""},
        {"a gust of a few loops plays", "",
         {{"sprites", {with(sprite, "/placements/0/gust", {{"loops1", 2}, {"loops2", 3}})}}}, ""},
        {"a firefly of an hour plays", "", {{"loopSeconds", 3600}, {"atmosphere", {firefly}}}, ""},
        {"a dark light over a long loop plays", "", {{"loopSeconds", 86400}, {"light", with(light, "/amount", 0)}}, ""},
        // Every version-2 tree runs on a scene grid, which draws smoke.
        {"smoke plays in a version-2 scene", "", {{"particles", {smoke}}}, "", true},
    };

    test::TemporaryFolder folder{"zorvik-unplayable", test::TemporaryFolder::memoryBase()};
    const fs::path root = folder / "Packages";
    ThemeLibrary library{root, &ThemeDistribution::validatePackage};
    std::set<const LayerTreeRefusal*> met;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "theme-" + std::to_string(n++);
        fs::path package;
        std::optional<test::PackageBuilder> version1;
        std::optional<test::V2PackageBuilder> version2;
        if (c.version2) {
            version2.emplace();
            version2->document["id"] = id;
            version2->setPNGMaster(32, 24, test::PNGKind::rgb, "master.png");
            version2->document.update(c.scene);
            package = version2->write();
        } else {
            version1.emplace();
            version1->manifest["id"] = id;
            test::PackageBuilder::writeValidVersion1(*version1);
            version1->manifest["scene"].update(c.scene);
            version1->writeManifest();
            package = version1->directory();
        }

        EXPECT_EQ(treeRefusal(package, id), c.refusal) << "the tree's own verdict";

        const LayerTreeRefusal* refusal = refusalMet(package, id);
        const std::string about = c.about;
        EXPECT_EQ(refusal, about.empty() ? nullptr : refusalAbout(about)) << "the refusal the package meets";
        met.insert(refusal);

        const test::ToolRun validated = test::runTool(ZV_VALIDATE, {package.string()});
        // The tree's text, and a second line saying what the tree refuses.
        std::string expected = "ok " + id + "\n";
        if (!c.refusal.empty() && refusal)
            expected = c.refusal + "\nThe layer tree refuses " + std::string(refusal->what) + ".\n";
        EXPECT_EQ(validated.output, expected);
        EXPECT_EQ(validated.status, c.refusal.empty() ? 0 : 1);

        test::ArchiveBuilder archive;
        archive.addFolder(package);
        const auto file = archive.write(folder / (id + ".zvstore"));
        const auto theme = CatalogTheme::fromJSON(test::catalogThemeJSON(id, 1, file));
        const auto before = namesIn(root);
        std::string installRefusal;
        try {
            library.installTheme(theme, file, test::kAppVersion);
        } catch (const std::exception& e) {
            installRefusal = e.what();
        }
        EXPECT_EQ(installRefusal, c.refusal);
        EXPECT_EQ(library.loadInstalled().contains(id), c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_EQ(namesIn(root), before) << "nothing of a refused install is left";
        }
    }

    for (const LayerTreeRefusal& refusal : layerTreeRefusals())
        EXPECT_TRUE(met.contains(&refusal)) << "a refusal of the tree with no package in this table: "
                                            << refusal.what;
}

}  // namespace
}  // namespace zorvik

// Packages that load but that no layer tree plays are refused on the install road, with the
// tree's own words: by the library's install and by zv-validate.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "distribution/theme_distribution.h"
#include "distribution/library/library_fixture.h"
#include "support/package_builder.h"
#include "support/temporary_folder.h"
#include "tools/tool_run.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What building the application's layer tree over the package says; empty when it builds.
std::string treeRefusal(const fs::path& package, const std::string& id) {
    try {
        V2LayerTree::Arguments a;
        a.theme = DesktopTheme::load(package, id);
        a.still = V2LayerTree::stillImage(*a.theme, false, 64, 36, 1);
        a.width = 64;
        a.height = 36;
        a.epoch = hostTime();
        a.services = V2ZoneServices::unavailable();
        V2LayerTree::make(a);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

TEST(UnplayableTheme, TheInstallRoadRefusesWhatTheTreeRefusesWithItsText) {
    const json region = {{"left", 0.1}, {"top", 0.2}, {"right", 0.9}, {"bottom", 0.9}};
    const auto modules = [](const char* keys) {
        return std::string("Engine v2: unsupported authored modules: ") + keys + ". No effects were dropped.";
    };
    const struct {
        const char* name;
        json scene;           // members added to {"loopSeconds": 12}
        std::string refusal;  // empty: the package plays
    } cases[] = {
        {"warps", {{"warps", {{{"kind", "DRIFT"}, {"cyclesPerLoop", 2}}}}}, modules("warps")},
        {"rays", {{"rays", {{{"u", 0.5}, {"v", 0.1}}}}}, modules("rays")},
        {"breathing layers", {{"breathingLayers", {{{"region", region}}}}}, modules("breathingLayers")},
        {"candle flames", {{"candleFlames", {{{"u", 0.5}, {"v", 0.5}}}}}, modules("candleFlames")},
        {"two at once", {{"warps", {1}}, {"candleFlames", {1}}}, modules("candleFlames, warps")},
        {"smoke without a scene grid",
         {{"atmosphere", {{{"kind", "SMOKE"}, {"count", 3}, {"seed", 2}, {"region", region}, {"sizeDp", 8}}}}},
         "Animation for this theme is still being prepared."},
        {"an unknown atmosphere kind",
         {{"atmosphere", {{{"kind", "FOG"}, {"count", 3}}}}},
         "Animation for this theme is still being prepared."},
        {"empty modules play", {{"warps", json::array()}, {"rays", nullptr}}, ""},
        {"snow plays", {{"atmosphere", {{{"kind", "SNOW"}, {"count", 3}, {"region", region}}}}}, ""},
    };

    test::TemporaryFolder folder{"zorvik-unplayable", test::TemporaryFolder::memoryBase()};
    const fs::path root = folder / "Packages";
    ThemeLibrary library{root, &ThemeDistribution::validatePackage};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PackageBuilder package;
        const std::string id = "theme-" + std::to_string(n++);
        package.manifest["id"] = id;
        test::PackageBuilder::writeValidVersion1(package);
        package.manifest["scene"].update(c.scene);
        package.writeManifest();

        EXPECT_EQ(treeRefusal(package.directory(), id), c.refusal) << "the tree's own verdict";

        const test::ToolRun validated = test::runTool(ZV_VALIDATE, {package.directory().string()});
        EXPECT_EQ(validated.output, c.refusal.empty() ? "ok " + id + "\n" : c.refusal + "\n");
        EXPECT_EQ(validated.status, c.refusal.empty() ? 0 : 1);

        test::ArchiveBuilder archive;
        archive.addFolder(package.directory());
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
}

}  // namespace
}  // namespace zorvik

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/resource_monitor.h"
#include "base/dispatch.h"
#include "base/files.h"
#include "base/resources.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/package_still.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/package/manifest_v2.h"
#include "distribution/catalog_records.h"
#include "distribution/file_digest.h"
#include "helpers/temporary_folder.h"
#include "tools/tool_run.h"

namespace zorvik {
namespace {

const std::vector<std::string> kBuiltInThemes = {"living_seaside_daisies_v2", "living_jungle_pond_v2",
                                                 "living_blossom_peek_v2", "living_firefly_lake_v2"};

std::filesystem::path builtResources() {
    return ZORVIK_BUILT_RESOURCES;
}

std::filesystem::path builtPackage(const std::string& id) {
    return builtResources() / "Themes" / (id + ".zvdesktop");
}

std::size_t entryCount(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder));
    std::sort(files.begin(), files.end());
    return files;
}

// Painting again gives the very bytes the build installed: the packages, thumbnails and catalog
// are never committed, so their digests must not depend on the run (nor on the order in which
// the painter's threads finish).
TEST(BuiltInThemes, RepaintingGivesTheSameBytes) {
    test::TemporaryFolder folder;
    const test::ToolRun run = test::runTool(ZV_PAINT_THEMES, {folder.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::filesystem::path> painted = filesUnder(folder.path());
    for (const auto& file : painted) {
        const auto built = builtResources() / file;
        EXPECT_TRUE(readFileCapped(built, 64 << 20) == readFileCapped(folder.path() / file, 64 << 20)) << file;
    }
    for (const std::string& id : kBuiltInThemes) {
        EXPECT_EQ(entryCount(builtPackage(id)), entryCount(folder.path() / "Themes" / (id + ".zvdesktop"))) << id;
        EXPECT_TRUE(std::find(painted.begin(), painted.end(), std::filesystem::path("Gallery/thumbs") / (id + ".jpg")) !=
                    painted.end())
            << id;
    }
}

// The built-in catalog decodes as the distribution service reads it, lists the four themes and
// names the shipped thumbnails by their true sizes and digests.
TEST(BuiltInThemes, FallbackCatalogListsTheShippedThemes) {
    const auto catalog =
        ThemeCatalog::decode(readFileCapped(builtResources() / "Gallery" / "catalog-fallback.json", 1 << 20));
    ASSERT_EQ(catalog.themes.size(), kBuiltInThemes.size());
    for (std::size_t i = 0; i < kBuiltInThemes.size(); ++i) {
        const CatalogTheme& theme = catalog.themes[i];
        EXPECT_EQ(theme.id, kBuiltInThemes[i]);
        EXPECT_FALSE(theme.localizedTitle().empty());
        const auto thumbnail = builtResources() / "Gallery" / "thumbs" / (theme.id + ".jpg");
        EXPECT_EQ(theme.thumbnail.sha256, sha256OfFile(thumbnail)) << theme.id;
        EXPECT_EQ(theme.thumbnail.bytes, static_cast<std::int64_t>(std::filesystem::file_size(thumbnail)));
        EXPECT_GT(theme.archive.bytes, 0);
    }
}

// The shipped reference measurements read as the resource monitor reads them, one per theme.
TEST(BuiltInThemes, ResourceReferenceCoversEveryTheme) {
    const Bytes bytes = readFileCapped(builtResources() / "Gallery" / "resource_reference.json", 1 << 20);
    const auto reference = nlohmann::json::parse(bytes.begin(), bytes.end());
    EXPECT_FALSE(reference.at("machine").get<std::string>().empty());
    for (const std::string& id : kBuiltInThemes) {
        const ResourceUse use = ResourceUse::fromJSON(reference.at("themes").at(id));
        EXPECT_EQ(use.displays, 1) << id;
        EXPECT_GT(use.cpu, 0) << id;
    }
}

// The default settings name no catalog: without a configured origin and key nothing is fetched.
TEST(BuiltInThemes, CatalogSettingsAreEmptyByDefault) {
    const auto properties = ApplicationProperties::fromFile(builtResources() / "properties.json");
    EXPECT_EQ(properties.string("ZorvikCatalogURL"), std::optional<std::string>(""));
    EXPECT_EQ(properties.string("ZorvikCatalogPublicKey"), std::optional<std::string>(""));
}

class BuiltInThemeFrames : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 270;

    void SetUp() override {
        ::setenv("EGL_PLATFORM", "surfaceless", 0);
        MainQueue::shared().adoptCurrentThread();
        theme = DesktopTheme::load(builtPackage(GetParam()), GetParam());
        V2ProductionRenderer::Arguments a;
        a.theme = theme;
        a.flowURL = builtResources() / "EngineV2" / "flow512.rg32float";
        a.width = kWidth;
        a.height = kHeight;
        renderer = std::make_unique<V2ProductionRenderer>(a);
    }

    // Largest channel difference and the share of pixels that differ by more than `tolerance`.
    static std::pair<int, double> compare(const Image& a, const Image& b, int tolerance) {
        int largest = 0;
        std::size_t changed = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                int pixel = 0;
                for (int c = 0; c < 4; ++c)
                    pixel = std::max(pixel, std::abs(a.row(y)[x * 4 + c] - b.row(y)[x * 4 + c]));
                largest = std::max(largest, pixel);
                changed += pixel > tolerance;
            }
        }
        return {largest, static_cast<double>(changed) / (a.width() * a.height())};
    }

    std::shared_ptr<const DesktopTheme> theme;
    std::unique_ptr<V2ProductionRenderer> renderer;
};

TEST_P(BuiltInThemeFrames, IsAVersionTwoPackageWithA4KMasterAndZones) {
    const ManifestV2* manifest = theme->scene()->v2();
    ASSERT_NE(manifest, nullptr);
    EXPECT_FALSE(manifest->zones.empty());
    const ImageRef& master = manifest->images.at("master.webp");
    EXPECT_GE(master->width(), 3840);
    EXPECT_GE(master->height(), 2160);
}

// The production renderer's frame at t and one period later agree (zones, modules and light
// all close their loops), and the scene moves in between.
TEST_P(BuiltInThemeFrames, ClosesItsLoopAndMoves) {
    const double period = theme->scene()->period();
    const ImageRef start = renderer->renderStill(1.3);
    const auto [closure, closureShare] = compare(*start, *renderer->renderStill(1.3 + period), 1);
    EXPECT_LE(closure, 1);
    const auto [moved, movedShare] = compare(*start, *renderer->renderStill(4.1), 2);
    EXPECT_GT(moved, 8) << "nothing moves";
    EXPECT_GT(movedShare, 0.001);
}

// The still a launch shows before the theme is loaded is the loaded theme's own still: the
// artwork in the same place (a wide, a 4:3 cropped and a doubled display), its pixels within the
// difference of two good downscaling filters (the 4:3 crop's detail apart by a few codes).
class BuiltInThemeStills : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltInThemeStills, FromThePackageMatchTheLoadedThemesStill) {
    const auto theme = DesktopTheme::load(builtPackage(GetParam()), GetParam());
    struct Display {
        double width, height, scale;
    };
    for (const Display display : {Display{480, 270, 1}, Display{400, 300, 1}, Display{240, 135, 2}}) {
        SCOPED_TRACE(std::to_string(display.width) + "x" + std::to_string(display.height) + "@" +
                     std::to_string(display.scale));
        const ImageRef loaded = V2LayerTree::stillImage(*theme, false, display.width, display.height, display.scale);
        const ImageRef quick = packageStill(builtPackage(GetParam()), display.width, display.height, display.scale);
        ASSERT_EQ(quick->width(), loaded->width());
        ASSERT_EQ(quick->height(), loaded->height());
        double sum = 0;
        std::size_t far = 0;
        for (int y = 0; y < quick->height(); ++y)
            for (int x = 0; x < quick->width(); ++x)
                for (int c = 0; c < 4; ++c) {
                    const int difference = std::abs(quick->row(y)[x * 4 + c] - loaded->row(y)[x * 4 + c]);
                    sum += difference;
                    far += difference > 24;
                }
        const double pixels = static_cast<double>(quick->width()) * quick->height();
        EXPECT_LT(sum / (pixels * 4), 2.0) << "mean difference per channel";
        // Fine grass and ripples drawn a fraction of a pixel apart; a pixel off would be far more.
        EXPECT_LT(static_cast<double>(far) / pixels, 0.05) << "share of pixels far apart";
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, BuiltInThemeStills, ::testing::ValuesIn(kBuiltInThemes),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Themes, BuiltInThemeFrames, ::testing::ValuesIn(kBuiltInThemes),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zorvik

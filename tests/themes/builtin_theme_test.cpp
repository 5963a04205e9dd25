#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/package/manifest_v2.h"
#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/layer_renderer.h"
#include "support/temporary_folder.h"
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

// Painting again gives the very bytes the build installed: the packages are never committed, so
// their digests must not depend on the run.
TEST(BuiltInThemes, RepaintingGivesTheSameBytes) {
    test::TemporaryFolder folder;
    const test::ToolRun run =
        test::runTool(ZV_PAINT_THEMES, {(folder.path() / "Themes").string(), folder.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& id : kBuiltInThemes) {
        const auto repainted = folder.path() / "Themes" / (id + ".zvdesktop");
        for (const auto& entry : std::filesystem::directory_iterator(builtPackage(id))) {
            const auto name = entry.path().filename();
            EXPECT_TRUE(readFileCapped(entry.path(), 64 << 20) == readFileCapped(repainted / name, 64 << 20))
                << id << "/" << name;
        }
        EXPECT_EQ(entryCount(builtPackage(id)), entryCount(repainted)) << id;
        const auto preview = id + ".webp";
        EXPECT_TRUE(readFileCapped(builtResources() / preview, 1 << 20) ==
                    readFileCapped(folder.path() / preview, 1 << 20))
            << preview;
    }
}

class BuiltInThemeFrames : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 270;

    void SetUp() override {
        ::setenv("EGL_PLATFORM", "surfaceless", 0);
        theme = DesktopTheme::load(builtPackage(GetParam()), GetParam());
    }

    // The frame the desktop shows at a scene time, on the grid the application plays.
    ImageRef frameAt(double sceneTime) {
        V2LayerTree::Arguments a;
        a.theme = theme;
        a.still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
        a.variant = "grid24";
        a.resources = &resources;
        a.width = kWidth;
        a.height = kHeight;
        a.epoch = hostTime();
        const auto tree = V2LayerTree::make(a);
        tree->pause(sceneTime);
        auto host = Layer::make();
        host->setAnchorPoint({0, 0});
        host->setBounds({0, 0, double(kWidth), double(kHeight)});
        host->setGeometryFlipped(true);
        host->addSublayer(tree->root());
        LayerRenderer renderer(gpu::sharedDevice(), kWidth, kHeight);
        renderer.render(*host, hostTime());
        return renderer.readImage();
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
    V2SceneResources resources;
};

TEST_P(BuiltInThemeFrames, IsAVersionTwoPackageWithALargeMasterAndNoZones) {
    const ManifestV2* manifest = theme->scene()->v2();
    ASSERT_NE(manifest, nullptr);
    EXPECT_TRUE(manifest->zones.empty());
    const ImageRef& master = manifest->images.at("master.webp");
    EXPECT_GE(master->width(), 2560);
    EXPECT_GE(master->height(), 1440);
}

TEST_P(BuiltInThemeFrames, ClosesItsLoopAndMovesOnlySmallRegions) {
    const double period = theme->scene()->period();
    const ImageRef start = frameAt(1.3);
    const auto [closure, closureShare] = compare(*start, *frameAt(1.3 + period), 1);
    EXPECT_LE(closure, 1);

    // Rings move all the time; blinks only now and then: one of these times catches every theme.
    int largest = 0;
    for (const double time : {2.05, 4.1, 7.6}) {
        const auto [moved, movedShare] = compare(*start, *frameAt(time), 2);
        largest = std::max(largest, moved);
        EXPECT_LT(movedShare, 0.05) << "at " << time << " a frame change touches more than small regions";
    }
    EXPECT_GT(largest, 8) << "nothing moves";
}

INSTANTIATE_TEST_SUITE_P(Themes, BuiltInThemeFrames, ::testing::ValuesIn(kBuiltInThemes),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zorvik

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/files.h"
#include "core/base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/package/manifest_v2.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/layer_renderer.h"
#include "support/temporary_folder.h"
#include "tools/tool_run.h"

namespace zorvik {
namespace {

const std::string kDefaultTheme = "living_seaside_daisies_v2";

std::filesystem::path builtPackage() {
    return std::filesystem::path(ZORVIK_BUILT_RESOURCES) / "Themes" / (kDefaultTheme + ".zvdesktop");
}

// Painting again gives the very bytes the build installed: the package is never committed, so
// its digests must not depend on the run.
TEST(BuiltInTheme, RepaintingGivesTheSameBytes) {
    test::TemporaryFolder folder;
    const test::ToolRun run = test::runTool(ZV_PAINT_THEMES, {folder.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto repainted = folder.path() / (kDefaultTheme + ".zvdesktop");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(builtPackage())) {
        const auto name = entry.path().filename();
        EXPECT_TRUE(readFileCapped(entry.path(), 64 << 20) == readFileCapped(repainted / name, 64 << 20)) << name;
        ++files;
    }
    EXPECT_EQ(files, static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(repainted),
                                                            std::filesystem::directory_iterator())));
}

class BuiltInThemeFrames : public ::testing::Test {
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 270;

    void SetUp() override {
        ::setenv("EGL_PLATFORM", "surfaceless", 0);
        theme = DesktopTheme::load(builtPackage(), kDefaultTheme);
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
                for (int c = 0; c < 4; ++c) pixel = std::max(pixel, std::abs(a.row(y)[x * 4 + c] - b.row(y)[x * 4 + c]));
                largest = std::max(largest, pixel);
                changed += pixel > tolerance;
            }
        }
        return {largest, static_cast<double>(changed) / (a.width() * a.height())};
    }

    std::shared_ptr<const DesktopTheme> theme;
    V2SceneResources resources;
};

TEST_F(BuiltInThemeFrames, IsAVersionTwoPackageWithALargeMasterAndNoZones) {
    const ManifestV2* manifest = theme->scene()->v2();
    ASSERT_NE(manifest, nullptr);
    EXPECT_TRUE(manifest->zones.empty());
    const ImageRef& master = manifest->images.at("master.webp");
    EXPECT_GE(master->width(), 2560);
    EXPECT_GE(master->height(), 1440);
}

TEST_F(BuiltInThemeFrames, ClosesItsLoopAndMovesOnlySmallRegions) {
    const double period = theme->scene()->period();
    const ImageRef start = frameAt(1.3);
    const auto [closure, closureShare] = compare(*start, *frameAt(1.3 + period), 1);
    EXPECT_LE(closure, 1);

    const auto [moved, movedShare] = compare(*start, *frameAt(4.1), 2);
    EXPECT_GT(moved, 8) << "nothing moves between two scene times";
    EXPECT_LT(movedShare, 0.05) << "a frame change should touch small regions only";
}

}  // namespace
}  // namespace zorvik

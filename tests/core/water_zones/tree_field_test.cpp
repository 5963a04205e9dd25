// A field zone over a painting, through the layer tree and its standard zone services: where its
// mask is 0 every frame is transparent, so a new frame repaints only the mask's box, on the GL
// backend's renderer and in the CPU pass alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_zone_varying.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder_v2.h"
#include "theme_tree.h"

namespace zorvik::testing {
namespace {

constexpr int kWidth = 320, kHeight = 180;
// The mask's covered block, in display pixels; the zone's region starts at (0, 18).
constexpr int kMaskX0 = 64, kMaskX1 = 224, kMaskY0 = 30, kMaskY1 = 84, kZoneTop = 18;

Bytes blockMaskPNG() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    for (int y = kMaskY0; y < kMaskY1; ++y)
        for (int x = kMaskX0; x < kMaskX1; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    return encodePNGFromRGBA(kWidth, kHeight, rgba.data(), static_cast<std::size_t>(kWidth) * 4);
}

// An aurora screened over the sky's part of the painting, whose curtains reach over the mask's
// edges at every time.
TEST(TreeFieldZone, ANewFrameRepaintsOnlyTheFieldsMaskAndOutsideItEveryFrameIsTransparent) {
    V2Diagnostics::resetAll();
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 4;
    builder.document["period"] = 8;
    builder.addAsset("master.png", test::checkerPNG(kWidth, kHeight), kWidth, kHeight, "png");
    builder.addAsset("sky-mask.png", blockMaskPNG(), kWidth, kHeight, "png");
    builder.useAsMaster("master.png");
    builder.document["zones"] = nlohmann::json::array(
        {{{"id", "aurora"}, {"mode", "field"}, {"style", "auroraVeil"}, {"styleVersion", 1},
          {"region", {{"left", 0}, {"top", 0.1}, {"right", 1}, {"bottom", 0.7}}}, {"period", 8},
          {"palette", {{0.12, 0.75, 0.55}, {0.35, 0.9, 0.7}, {0.55, 0.4, 0.85}}}, {"seed", 1861},
          {"composite", "screen"}, {"fps", 12}, {"renderScale", 0.5}, {"mask", "sky-mask.png"},
          {"parameters", {{"curtains", 2}, {"intensity", 1.0}, {"height", 0.55}, {"drift", 0.18}, {"stars", 0}}}}});
    builder.write();
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");

    V2SceneResources resources;
    V2LayerTree::Arguments a = themeTreeArguments(theme, kWidth, kHeight, resources);
    const auto tree = V2LayerTree::make(a);
    ASSERT_EQ(tree->zones().size(), 1u);
    const V2ZoneRef zone = tree->zones()[0];
    ASSERT_EQ(zone->mode, "field");
    const auto field = zone->modelShared<V2FieldModel>();
    ASSERT_TRUE(field && field->hasMask());

    // The mask's block in zone pixels: drawn at the display's size, its edges stay where they are.
    const std::optional<PixelRect> varying = zone->layer->varyingContentsRect();
    ASSERT_TRUE(varying);
    EXPECT_EQ(*varying, *V2ZoneVarying::rect(*zone));
    EXPECT_EQ(*varying, (PixelRect{kMaskX0, kMaskY0 - kZoneTop, kMaskX1, kMaskY1 - kZoneTop}));

    // Every frame of the CPU pass is transparent outside the box and moves inside it.
    V2FieldCpuPass cpu(field);
    ASSERT_EQ(cpu.width(), static_cast<int>(zone->pixelSize.width));
    std::mt19937 random(75);
    std::uniform_real_distribution<double> time(0, 8);
    std::vector<std::uint32_t> previous;
    int moved = 0;
    for (int frame = 0; frame < 8; ++frame) {
        const double t = time(random);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(cpu.width()) * cpu.height(), 0xdeadbeefu);
        cpu.render(cpu.uniforms(t), pixels, cpu.width(), {0, 0, cpu.width(), cpu.height()});
        for (int y = 0; y < cpu.height(); ++y)
            for (int x = 0; x < cpu.width(); ++x)
                if (x < varying->x0 || x >= varying->x1 || y < varying->y0 || y >= varying->y1) {
                    ASSERT_EQ(pixels[static_cast<std::size_t>(y) * cpu.width() + x], 0u)
                        << "t " << t << " at " << x << ", " << y;
                }
        if (!previous.empty() && previous != pixels) ++moved;
        previous = std::move(pixels);
    }
    EXPECT_EQ(moved, 7);

    // On the renderer, tracked into two buffers in turn, every frame is what a full redraw of the
    // wallpaper draws, and the damage of a new frame is the box grown a texel.
    const LayerRef host = layertest::makeHost(kWidth, kHeight);
    host->addSublayer(tree->root());
    const V2ZoneServices::Submit submit = a.services.makeFrameBatch();
    long long repainted = 0;
    expectTrackedFramesEqualFullRedraws(host, kWidth, kHeight, *tree, zone, submit, [&] { return time(random); },
                                        repainted);
    if (HasFatalFailure()) return;
    EXPECT_LE(repainted, 10LL * (varying->width() + 2) * (varying->height() + 2));
}

}  // namespace
}  // namespace zorvik::testing

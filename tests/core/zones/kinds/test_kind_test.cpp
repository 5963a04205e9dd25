// A zone kind registered from a test, end to end: the manifest reader finds it by the entry's
// "mode" and lets it check its own keys, the layer tree makes its zone through it, and the zone
// draws through the kind's CPU pass and its GL pass, both reading the kind's model. What a new
// kind needs is what this file holds; nothing of the engine names it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "core/json/v2_validation.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/package/loaded_scene.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_kind.h"
#include "core/zones/v2_zone_manifest.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder_v2.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

constexpr const char* kStripes = "test-stripes";
constexpr int width = 160, height = 90;

// The kind's model of one zone: its colour (0xRRGGBB) and its stripes' width in pixels.
struct StripesModel final : V2ZoneModel {
    std::uint32_t rgb = 0;
    int stripe = 4;
    // Opaque BGRA8 in memory: 0xAARRGGBB.
    std::uint32_t pixel() const { return 0xff000000u | rgb; }
    // Vertical stripes of the colour on black that move one stripe to the right every half second.
    std::uint32_t at(int x, double time) const {
        const auto step = static_cast<int>(std::floor(time * 2));
        return ((x / stripe + step) % 2 == 0) ? pixel() : 0xff000000u;
    }
};

class StripesCpuPass final : public V2CpuPass {
public:
    explicit StripesCpuPass(std::shared_ptr<const V2ZoneModel> model)
        : holder_(std::move(model)), model_(dynamic_cast<const StripesModel&>(*holder_)) {}
    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override {
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
                out[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)] =
                    model_.at(x, inputs.time);
    }

private:
    std::shared_ptr<const V2ZoneModel> holder_;
    const StripesModel& model_;
};

// The GL side clears to the model's colour (stripes need a pipeline, which would only repeat the
// CPU side's arithmetic in GLSL).
class StripesGlPass final : public V2GlPass {
public:
    bool encode(const V2Zone& zone, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        const auto* model = zone.modelAs<StripesModel>();
        if (!model) return false;
        gpu::RenderPassDescriptor pass;
        pass.target = target;
        pass.loadAction = gpu::LoadAction::clear;
        pass.clearColor = {((model->rgb >> 16) & 0xff) / 255.0, ((model->rgb >> 8) & 0xff) / 255.0,
                           (model->rgb & 0xff) / 255.0, 1};
        pass.sampleBuffer = samples;
        pass.firstSampleIndex = firstSample;
        auto* encoder = commands.makeRenderCommandEncoder(pass);
        if (!encoder) return false;
        encoder->endEncoding();
        return true;
    }
};

class StripesKind final : public V2ZoneKind {
public:
    StripesKind() : V2ZoneKind(kStripes) {}
    bool inManifest() const override { return true; }
    void readManifest(V2ZoneManifest&, const SceneNode& zone) const override {
        V2Validation::validateKeys(zone, "zones.stripes", {"id", "mode", "region", "rgb"}, {"stripePx"});
        V2Validation::region(zone.member("region"), "zones.region");
        V2Validation::number(zone, "rgb", 0, true, true, 0, 0xffffff);
        V2Validation::number(zone, "stripePx", 4, false, true, 1, 64);
    }
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& in) const override {
        const SceneNode& node = *in.spec;
        const Rect region = in.scene->regionRect(node.member("region"));
        const double s = in.scale;
        const double x = std::floor(s * region.minX()), y = std::floor(s * region.minY());
        auto model = std::make_shared<StripesModel>();
        model->rgb = static_cast<std::uint32_t>(node.number("rgb", 0));
        model->stripe = static_cast<int>(node.number("stripePx", 4));
        V2Zone::Setup setup;
        setup.id = node.member("id").stringValue();
        setup.mode = mode();
        setup.pixelSize = {std::ceil(s * region.maxX()) - x, std::ceil(s * region.maxY()) - y};
        setup.fps = 12;
        setup.inMemory = in.resources && in.resources->inMemory;
        setup.glPass = std::make_shared<StripesGlPass>();
        auto zone = V2Zone::make(std::move(setup));
        zone->model = std::move(model);
        zone->layer->setFrame({x / s, y / s, zone->pixelSize.width / s, zone->pixelSize.height / s});
        return zone;
    }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        return zone.modelAs<StripesModel>() ? std::make_unique<StripesCpuPass>(zone.model) : nullptr;
    }
};

// A package whose one zone is of the test kind; `extra` adds keys to the entry.
std::shared_ptr<test::V2PackageBuilder> stripesPackage(const nlohmann::json& extra = nlohmann::json::object()) {
    auto builder = std::make_shared<test::V2PackageBuilder>();
    builder->addAsset("master.png", test::checkerPNG(width, height), width, height, "png");
    builder->useAsMaster("master.png");
    nlohmann::json entry = {{"id", "bars"}, {"mode", kStripes}, {"rgb", 0x3366cc},
                            {"region", {{"left", 0.25}, {"top", 0.2}, {"right", 0.75}, {"bottom", 0.6}}}};
    entry.update(extra);
    builder->document["zones"] = nlohmann::json::array({entry});
    builder->write();
    return builder;
}

// The field of the ManifestV2Error a load throws, or "ok".
std::string loadOutcome(const test::V2PackageBuilder& builder) {
    try {
        LoadedScene::load(builder.directory(), std::nullopt);
        return "ok";
    } catch (const ManifestV2Error& e) {
        return e.field();
    }
}

class TestKind : public ::testing::Test {
protected:
    void SetUp() override { V2ZoneKinds::add(std::make_shared<StripesKind>()); }
    void TearDown() override { V2ZoneKinds::remove(kStripes); }

    // The tree of the stripes package; its zones draw on the CPU when `inMemory`.
    std::shared_ptr<V2LayerTree> tree(bool inMemory) {
        package_ = stripesPackage();
        theme_ = DesktopTheme::load(package_->directory(), "test-theme");
        resources_.inMemory = inMemory;
        arguments_.theme = theme_;
        arguments_.still = V2LayerTree::stillImage(*theme_, false, width, height, 1);
        arguments_.resources = &resources_;
        arguments_.width = width;
        arguments_.height = height;
        arguments_.services = V2ZoneServices::standard();
        return V2LayerTree::make(arguments_);
    }

    std::shared_ptr<test::V2PackageBuilder> package_;
    std::shared_ptr<DesktopTheme> theme_;
    V2SceneResources resources_;
    V2LayerTree::Arguments arguments_;
};

TEST_F(TestKind, TheManifestReaderFindsTheKindByModeAndTheKindChecksItsOwnKeys) {
    EXPECT_EQ(loadOutcome(*stripesPackage()), "ok");
    EXPECT_EQ(loadOutcome(*stripesPackage({{"stripePx", 8}})), "ok");
    // The kind's reader, not the zones section's, refuses what the kind does not know.
    EXPECT_EQ(loadOutcome(*stripesPackage({{"fps", 24}})), "zones.stripes");
    EXPECT_EQ(loadOutcome(*stripesPackage({{"rgb", -1}})), "rgb");
    V2ZoneKinds::remove(kStripes);
    EXPECT_EQ(loadOutcome(*stripesPackage()), "zones.mode");
}

TEST_F(TestKind, TheTreeMakesTheZoneThroughTheKindAndItDrawsOnTheCpu) {
    const auto made = tree(true);
    ASSERT_EQ(made->zones().size(), 1u);
    const V2ZoneRef zone = made->zones()[0];
    ASSERT_TRUE(zone->kind);
    EXPECT_EQ(zone->kind->mode(), kStripes);
    EXPECT_EQ(zone->id, "bars");
    EXPECT_EQ(zone->layer->frame(), (Rect{40, 18, 80, 36}));
    ASSERT_TRUE(V2CpuPasses::attach(*zone));

    const int w = static_cast<int>(zone->pixelSize.width), h = static_cast<int>(zone->pixelSize.height);
    ASSERT_EQ(w, 80);
    ASSERT_EQ(h, 36);
    for (const double t : {0.0, 0.6}) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h), 0);
        // Two halves, as the worker pool splits rows.
        zone->cpuPass->render({t, {}, zone->pixelSize}, pixels, w, {0, 0, w, h / 2});
        zone->cpuPass->render({t, {}, zone->pixelSize}, pixels, w, {0, h / 2, w, h});
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool lit = ((x / 4 + (t > 0.5 ? 1 : 0)) % 2) == 0;
                mismatches += pixels[static_cast<std::size_t>(y * w + x)] != (lit ? 0xff3366ccu : 0xff000000u);
            }
        EXPECT_EQ(mismatches, 0) << "t " << t;
    }
}

TEST_F(TestKind, TheZoneDrawsThroughItsGlPassOnTheGlBackend) {
    const auto made = tree(false);
    ASSERT_EQ(made->zones().size(), 1u);
    const V2ZoneRef zone = made->zones()[0];
    EXPECT_FALSE(zone->surfaces->isInMemory());
    const V2ZoneServices::Submit submit = arguments_.services.makeFrameBatch();
    made->pause(1);
    ASSERT_TRUE(submit({{zone, 1}}, true, false, {}));
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return zone->publishedTime == 1.0; }, 20));
    const auto* surface = zone->layer->contents().surface();
    ASSERT_TRUE(surface && *surface);
    const std::vector<std::uint8_t> bytes = (*surface)->texture()->readBytes();
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(80 * 36 * 4));
    int mismatches = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4)  // BGRA
        mismatches += bytes[i] != 0xcc || bytes[i + 1] != 0x66 || bytes[i + 2] != 0x33 || bytes[i + 3] != 0xff;
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace zorvik

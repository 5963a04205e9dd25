// The rain, swimmer and firefly zones' CPU passes against their GL passes on the software
// device, and what a CPU pass owes the compositor: loops that close byte for byte, the same
// bytes on every run and SIMD target, and nothing written outside its rectangle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/layertree/v2_firefly_scene.h"
#include "core/layertree/v2_image_contents.h"
#include "base/pixels/simd_targets.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/firefly/v2_firefly_pass_cpu.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "core/zones/rain/v2_rain_pass_cpu.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "core/zones/swimmer/v2_swimmer_pass_cpu.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"
#include "core/zones/rain/v2_zone_rain.h"
#include "core/zones/v2_zone.h"
#include "cpu_frames.h"
#include "helpers/scene_motion.h"
#include "helpers/swimmer_fixture.h"
#include "helpers/water_scene.h"

namespace zorvik {
namespace {

using test::Frame;

// One zone's two passes: the GL frame at a time, and the CPU pass.
struct Subject {
    std::string name;
    int width = 0, height = 0;
    double period = 0;  // after which every frame repeats
    std::function<Frame(double)> gl;
    std::shared_ptr<V2CpuPass> cpu;
    std::shared_ptr<const void> keep;  // what the passes draw from
    std::shared_ptr<V2SwimmerPass> swimmerPass;  // a swimmer's GL pass
};

// ---- Rain: a 200 × 120 dp glass at 2 pixels per dp ----

nlohmann::json rainSpec(bool twoPanes) {
    nlohmann::json panes = {{{"left", 0.05}, {"top", 0.1}, {"right", 0.45}, {"bottom", 0.9}}};
    if (twoPanes) panes.push_back({{"left", 0.55}, {"top", 0.1}, {"right", 0.95}, {"bottom", 0.9}});
    return {{"panes", panes},     {"light", {{"u", 0.5}, {"v", 0}}},   {"seed", 11},
            {"beads", 900},       {"beadSeconds", 4},                  {"runners", 0},
            {"alpha", 0.9},       {"beadRadiusDp", {{"min", 0.6}, {"max", 3.2}}}};
}

Subject rain(bool twoPanes, int pane) {
    auto model = std::make_shared<const V2RainGlass>(SceneNode::decode(rainSpec(twoPanes).dump()), 200, 120, 12);
    const Rect p = model->panes[static_cast<std::size_t>(pane)];
    const Rect box{2 * p.x, 2 * p.y, 2 * p.width, 2 * p.height};
    auto gl = std::make_shared<V2RainBeadPass>(*model, pane, gpu::sharedDevice(), Rect{0, 0, 200, 120}, 1, 2, box);
    Subject s;
    s.name = std::string("rain-") + (twoPanes ? "two-panes-pane" : "one-pane-pane") + std::to_string(pane);
    s.width = static_cast<int>(box.width);
    s.height = static_cast<int>(box.height);
    s.period = model->period;
    s.gl = [gl, w = s.width, h = s.height](double t) {
        return test::glFrame(w, h, [&](gpu::CommandBuffer& c, const auto& target) {
            return gl->encode(c, target, nullptr, 0, t);
        });
    };
    s.cpu = std::make_shared<V2RainCpuPass>(gl->beads());
    return s;
}

// ---- Swimmers: a 200 × 100 point artwork, the fish 0.3 of its width ----

template <typename Colour>
ImageRef painted(int w, int h, Colour colour) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 4> c = colour(x, y);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(c[2] * c[3] / 255);
            p[1] = static_cast<std::uint8_t>(c[1] * c[3] / 255);
            p[2] = static_cast<std::uint8_t>(c[0] * c[3] / 255);
            p[3] = static_cast<std::uint8_t>(c[3]);
        }
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, std::move(bytes));
}

Subject swimmer(bool underWater) {
    constexpr int kWidth = 200, kHeight = 100;
    const Rect artwork{0, 0, kWidth, kHeight};
    nlohmann::json look = {{"depth", 0}, {"clarity", 1}, {"reflection", 0}, {"softenPx", 0}, {"tint", 0xFFFFFF}};
    nlohmann::json entry = {{"width", 0.3}};
    if (underWater) {
        look = {{"zone", "w"},     {"depth", 0.4},       {"clarity", 0.9}, {"reflection", 0.5},
                {"softenPx", 1.5}, {"tint", 0xB0D8FF},   {"refraction", 1}, {"threshold", 0.5}};
        entry["tail"] = test::SwimmerFixture::tail();
        entry["turnDive"] = 0.5;
    }
    entry["underwater"] = look;
    auto model = std::make_shared<const V2Swimmer>(test::SwimmerFixture::make(entry, Size{32, 16}));
    auto water = std::make_shared<test::WaterScene>(kWidth, kHeight);
    V2ZoneRef zone;
    if (underWater) {
        zone = water->build(R"({"id": "w", "displacementPx": 4, "period": 6, "flow": {"size": 64},
            "region": {"left": 0, "top": 0.1, "right": 1, "bottom": 0.9, "feather": 0.2}})");
        EXPECT_TRUE(zone);
    }
    V2SwimmerPass::Sprites sprites;
    sprites.still = water->still;
    sprites.stillSurface = [still = water->still] { return V2StaticSurface::surface(still, nullptr); };
    sprites.body = painted(64, 32, [](int x, int y) {
        const int a = (x < 4 || x > 59 || y < 3 || y > 28) ? 120 : 255;
        return std::array<int, 4>{40 + 3 * x, 30 + 6 * y, 160, a};
    });
    if (underWater) sprites.fin = painted(32, 16, [](int x, int) { return std::array<int, 4>{20, 200, 8 * x, 200}; });
    auto gl = std::make_shared<V2SwimmerPass>(model, 0, zone, sprites, nullptr, artwork, 0.2, 1);
    Subject s;
    s.name = underWater ? "swimmer-under-water" : "swimmer-above-water";
    s.width = static_cast<int>(gl->size().width);
    s.height = static_cast<int>(gl->size().height);
    s.period = model->lap() * (underWater ? 3 : 1);  // the water's 6-second period twice in three laps
    s.gl = [gl, w = s.width, h = s.height](double t) {
        return test::glFrame(w, h, [&](gpu::CommandBuffer& c, const auto& target) {
            return gl->encode(c, target, nullptr, 0, t);
        });
    };
    s.cpu = std::make_shared<V2SwimmerCpuPass>(gl->swimmer());
    s.swimmerPass = gl;
    s.keep = std::make_shared<std::pair<std::shared_ptr<test::WaterScene>, V2ZoneRef>>(water, zone);
    return s;
}

// ---- Fireflies: a 160 × 90 point view at 2 pixels a point ----

Subject fireflies(const char* name, int count, double sizeDp, std::int64_t seed) {
    const SceneNode node = SceneNode::decode(
        R"({"kind":"FIREFLY","count":)" + std::to_string(count) + R"(,"seed":)" + std::to_string(seed) +
        R"(,"sizeDp":)" + std::to_string(sizeDp) +
        R"(,"color":16765040,"alpha":0.9,"cyclesPerLoop":2,"region":{"left":0.1,"top":0.2,"right":0.8,"bottom":0.9}})");
    const V2Motion motion = test::sceneMotion({160, 90}, 160);
    const Rect zone{0, 0, 320, 180};
    auto gl = std::make_shared<V2FireflyPass>(fireflyPassScene(motion, node), node, gpu::sharedDevice(), 2, zone);
    Subject s;
    s.name = name;
    s.width = 320;
    s.height = 180;
    s.period = gl->fireflies()->period();
    s.gl = [gl](double t) {
        return test::glFrame(320, 180, [&](gpu::CommandBuffer& c, const auto& target) {
            return gl->encode(c, target, nullptr, 0, t);
        });
    };
    s.cpu = std::make_shared<V2FireflyCpuPass>(*gl->fireflies());
    return s;
}

std::vector<Subject> subjects() {
    std::vector<Subject> out;
    out.push_back(rain(false, 0));
    out.push_back(rain(true, 1));
    out.push_back(swimmer(false));
    out.push_back(swimmer(true));
    out.push_back(fireflies("fireflies-far", 40, 1.5, 21));
    out.push_back(fireflies("fireflies-near", 8, 6, 5));
    return out;
}

constexpr double kTimes[] = {0.35, 2.6, 4.45};

TEST(CpuSimulationPasses, FramesMatchTheGlPasses) {
    for (const Subject& s : subjects()) {
        bool drawn = false;
        for (const double t : kTimes) {
            SCOPED_TRACE(s.name + " at " + std::to_string(t));
            const Frame gl = s.gl(t);
            drawn = drawn || !gl.blank();
            test::expectAgreement(test::cpuFrame(*s.cpu, s.width, s.height, t), gl,
                                  s.name + "-" + std::to_string(static_cast<int>(t * 100)));
        }
        EXPECT_TRUE(drawn) << s.name << " draws nothing at the times compared";
    }
}

TEST(CpuSimulationPasses, LoopsCloseByteForByte) {
    for (const Subject& s : subjects())
        for (const double t : kTimes) {
            SCOPED_TRACE(s.name + " at " + std::to_string(t));
            EXPECT_EQ(test::cpuFrame(*s.cpu, s.width, s.height, t).pixels,
                      test::cpuFrame(*s.cpu, s.width, s.height, t + s.period).pixels);
        }
}

TEST(CpuSimulationPasses, EveryRunAndSimdTargetDrawsTheSameBytes) {
    const auto best = subjects();
    const auto again = subjects();
    for (std::size_t i = 0; i < best.size(); ++i)
        for (const double t : kTimes) {
            SCOPED_TRACE(best[i].name + " at " + std::to_string(t));
            const Frame first = test::cpuFrame(*best[i].cpu, best[i].width, best[i].height, t);
            EXPECT_EQ(first.pixels, test::cpuFrame(*again[i].cpu, best[i].width, best[i].height, t).pixels);
            pixels::forceBaselineSimd(true);
            const Frame baseline = test::cpuFrame(*best[i].cpu, best[i].width, best[i].height, t);
            pixels::forceBaselineSimd(false);
            EXPECT_EQ(first.pixels, baseline.pixels) << "baseline against " << pixels::simdTargetName();
        }
}

TEST(CpuSimulationPasses, APassWritesOnlyItsRectangle) {
    for (const Subject& s : subjects()) {
        SCOPED_TRACE(s.name);
        const double t = kTimes[1];
        const Frame whole = test::cpuFrame(*s.cpu, s.width, s.height, t);
        // An odd inner rectangle, and one reaching past the frame (clipped to it).
        const PixelRect inner{s.width / 4 + 1, s.height / 3, 3 * s.width / 4 - 2, s.height - 3};
        for (const PixelRect& rect : {inner, PixelRect{-7, -3, s.width + 9, s.height / 2}}) {
            test::GuardedTarget target(s.width, s.height);
            target.draw(*s.cpu, t, {rect});
            const PixelRect clipped = rect.intersected({0, 0, s.width, s.height});
            EXPECT_EQ(target.touchedOutside(clipped), 0);
            for (int y = clipped.y0; y < clipped.y1; ++y)
                for (int x = clipped.x0; x < clipped.x1; ++x) ASSERT_EQ(target.at(x, y), whole.at(x, y)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// The zones of the three kinds find their CPU passes by mode, with nothing registered by hand; a
// zone of the mode that lacks its GL pass falls back to the read-back path.
TEST(CpuSimulationPasses, ZonesOfTheKindsGetTheirPassesByMode) {
    for (const char* mode : {"rain", "swimmer", "firefly"}) {
        EXPECT_EQ(V2CpuPasses::pathFor(mode), V2CpuPath::cpuPass) << mode;
        V2Zone bare;
        bare.mode = mode;
        EXPECT_EQ(V2CpuPasses::make(bare), nullptr) << mode;
    }

    // A rain zone as the tree builds it draws what the pass made from its bead pass draws.
    const V2RainGlass glass(SceneNode::decode(rainSpec(true).dump()), 200, 120, 12);
    V2RainZone::Request request;
    request.glass = &glass;
    request.pane = 1;
    request.themeId = "t";
    request.artwork = {0, 0, 200, 120};
    request.scale = 2;
    request.bounds = {0, 0, 200, 120};
    const auto zone = V2RainZone::make(request);
    ASSERT_TRUE(zone);
    const auto fromZone = V2CpuPasses::make(*zone);
    ASSERT_TRUE(fromZone);
    const int w = static_cast<int>(zone->pixelSize.width), h = static_cast<int>(zone->pixelSize.height);
    V2RainCpuPass direct(zone->modelShared<V2RainModel>());
    EXPECT_EQ(test::cpuFrame(*fromZone, w, h, 2.6).pixels, test::cpuFrame(direct, w, h, 2.6).pixels);

    // A swimmer's zone and a firefly zone hand over their passes too.
    const Subject fish = swimmer(false);
    V2ZoneInputs inputs;
    inputs.swimmer = fish.swimmerPass;
    const auto swimmerZone = V2Zone::make(inputs);
    ASSERT_TRUE(swimmerZone);
    EXPECT_EQ(swimmerZone->mode, "swimmer");
    EXPECT_TRUE(V2CpuPasses::make(*swimmerZone));
    V2Zone fireflyZone;
    fireflyZone.mode = "firefly";
    const SceneNode node = SceneNode::decode(R"({"kind":"FIREFLY","count":3,"seed":2,"sizeDp":3})");
    const auto fireflies = std::make_shared<V2FireflyPass>(fireflyPassScene(test::sceneMotion({160, 90}, 160), node),
                                                           node, gpu::sharedDevice(), 1, Rect{0, 0, 160, 90});
    fireflyZone.glPass = fireflies;
    fireflyZone.model = fireflies->fireflies();
    EXPECT_TRUE(V2CpuPasses::make(fireflyZone));
}

}  // namespace
}  // namespace zorvik

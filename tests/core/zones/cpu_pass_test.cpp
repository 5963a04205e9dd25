// The registry of CPU passes: a mode without one falls back to its GL pass read back; a
// registered factory makes the zone's pass, and a factory that declines falls back too. Every
// zone kind is built by one rule: in memory for its CPU pass where that pass takes the zone,
// otherwise for its GL pass.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/zones/v2_pass_cpu.h"
#include "tests/core/zones/zone_test_support.h"

namespace zorvik {
namespace {

// Fills its rectangle with one colour.
class FillPass : public V2CpuPass {
public:
    explicit FillPass(std::uint32_t color) : color_(color) {}
    void render(const V2ZoneFrameInputs&, std::span<std::uint32_t> out, int stride, PixelRect rect) override {
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x) out[static_cast<std::size_t>(y * stride + x)] = color_;
    }

private:
    std::uint32_t color_;
};

TEST(V2CpuPasses, RegisteredModesMakePassesOthersFallBack) {
    const auto zone = testing::makeTestZone("z");
    zone->mode = "cpu-pass-test";
    EXPECT_FALSE(V2CpuPasses::has(zone->mode));
    EXPECT_EQ(V2CpuPasses::pathFor(zone->mode), V2CpuPath::glReadback);
    EXPECT_EQ(V2CpuPasses::make(*zone), nullptr);

    V2CpuPasses::add(zone->mode, [](const V2Zone& z) -> std::unique_ptr<V2CpuPass> {
        if (z.id == "declined") return nullptr;
        return std::make_unique<FillPass>(0xff102030u);
    });
    EXPECT_EQ(V2CpuPasses::pathFor(zone->mode), V2CpuPath::cpuPass);
    EXPECT_STREQ(v2CpuPathName(V2CpuPasses::pathFor(zone->mode)), "cpu");
    auto pass = V2CpuPasses::make(*zone);
    ASSERT_NE(pass, nullptr);

    // The pass writes its rectangle and nothing else.
    std::vector<std::uint32_t> pixels(8 * 4, 0);
    pass->render({0.5, {}, {8, 4}}, pixels, 8, {2, 1, 5, 3});
    int written = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)], inside ? 0xff102030u : 0u) << x << "," << y;
            written += inside;
        }
    EXPECT_EQ(written, 6);

    zone->id = "declined";
    EXPECT_EQ(V2CpuPasses::make(*zone), nullptr);
    V2CpuPasses::remove(zone->mode);
    EXPECT_STREQ(v2CpuPathName(V2CpuPasses::pathFor(zone->mode)), "gl-readback");
}

// The build rule over the backend, the kind and what its CPU pass answers: which builder ran,
// which zone came back, and whether it draws through a CPU pass.
TEST(V2CpuPasses, AZoneIsBuiltForItsCpuPassOnlyWhereThatPassTakesIt) {
    const std::string mode = "cpu-build-test";
    int made = 0;
    V2CpuPasses::add(mode, [&made](const V2Zone& z) -> std::unique_ptr<V2CpuPass> {
        ++made;
        if (z.id == "declines") return nullptr;
        if (z.id == "throws") throw std::runtime_error("no table for this zone");
        return std::make_unique<FillPass>(0xff102030u);
    });
    struct Case {
        const char* name;
        bool inMemory;
        bool kindHasCpuPass;
        const char* id;      // of the zone `build` makes; null: `build` answers null
        const char* builds;  // the builders called, in order: m (build), g (buildOnGL)
        const char* result;  // id of the zone answered, "" for null
        bool cpuPass;
        int made;            // factory calls
    };
    const Case cases[] = {
        {"GL backend", false, true, "takes", "m", "takes", false, 0},
        {"kind without a CPU pass", true, false, "takes", "g", "gl", false, 0},
        {"pass takes the zone", true, true, "takes", "m", "takes", true, 1},
        {"pass declines", true, true, "declines", "mg", "gl", false, 1},
        {"pass throws", true, true, "throws", "mg", "gl", false, 1},
        {"nothing to build", true, true, nullptr, "m", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        made = 0;
        std::string builds;
        const auto zone = V2CpuPasses::build(
            c.inMemory, c.kindHasCpuPass,
            [&]() -> V2ZoneRef {
                builds += "m";
                if (!c.id) return nullptr;
                auto z = testing::makeTestZone(c.id);
                z->mode = mode;
                return z;
            },
            [&]() -> V2ZoneRef {
                builds += "g";
                auto z = testing::makeTestZone("gl");
                z->mode = mode;
                return z;
            });
        EXPECT_EQ(builds, c.builds);
        EXPECT_EQ(zone ? zone->id : "", c.result);
        EXPECT_EQ(zone && zone->cpuPass, c.cpuPass);
        EXPECT_EQ(made, c.made);
    }
    V2CpuPasses::remove(mode);
}

// A zone's CPU pass is asked for once, whatever it answered: the frame batch's first frame does
// not make the kind's tables again, and a declined zone stays on its GL pass.
TEST(V2CpuPasses, AttachAsksOncePerZone) {
    const std::string mode = "cpu-attach-test";
    int made = 0;
    V2CpuPasses::add(mode, [&made](const V2Zone& z) -> std::unique_ptr<V2CpuPass> {
        ++made;
        return z.id == "declines" ? nullptr : std::make_unique<FillPass>(0xff102030u);
    });
    for (const char* id : {"takes", "declines"}) {
        SCOPED_TRACE(id);
        made = 0;
        const auto zone = testing::makeTestZone(id);
        zone->mode = mode;
        const bool takes = std::string(id) == "takes";
        EXPECT_EQ(V2CpuPasses::attach(*zone), takes);
        const V2CpuPass* first = zone->cpuPass.get();
        EXPECT_EQ(V2CpuPasses::attach(*zone), takes);
        EXPECT_EQ(zone->cpuPass.get(), first);
        EXPECT_TRUE(zone->cpuPassLookedUp);
        EXPECT_EQ(made, 1);
    }
    V2CpuPasses::remove(mode);
}

}  // namespace
}  // namespace zorvik

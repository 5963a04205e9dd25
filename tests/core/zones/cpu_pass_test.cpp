// The registry of CPU passes: a mode without one falls back to its GL pass read back; a
// registered factory makes the zone's pass, and a factory that declines falls back too.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorvik

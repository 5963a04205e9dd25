// The sprite kernel's shortcuts (unscaled and axis-aligned padded sprites) draw what its general
// path draws through gathers, on every SIMD target alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/pixels/simd_targets.h"
#include "core/simulations/v2_sprites_cpu.h"

namespace zorvik {
namespace {

constexpr int kSide = 23, kTarget = 64;

std::vector<std::uint32_t> sprite() {
    std::vector<std::uint32_t> texels(kSide * kSide);
    std::uint32_t state = 12345;
    for (auto& t : texels) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t a = state >> 24, c = (state >> 8) & 0xFFFFFFu;
        // Premultiplied: no colour channel above the alpha.
        t = a << 24 | ((c >> 16) * a / 255) << 16 | (((c >> 8) & 255) * a / 255) << 8 | ((c & 255) * a / 255);
    }
    return texels;
}

std::vector<std::uint32_t> stamped(const V2CpuSprites::Sprite& s, const V2CpuSprites::Map& map) {
    std::vector<std::uint32_t> target(kTarget * kTarget, 0x80204060u);
    V2CpuSprites::stamp(s, map, target.data(), kTarget, 3, 2, 61, 60, 200);
    return target;
}

int worst(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int out = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            out = std::max(out, std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255)));
    return out;
}

TEST(CpuSprites, ShortcutsDrawWhatTheGeneralPathDraws) {
    const auto texels = sprite();
    const V2CpuSprites::Sprite plain{texels.data(), kSide, kSide, kSide, false};
    const auto padded = V2CpuSprites::padded(texels.data(), kSide, kSide, kSide);
    struct Case {
        const char* name;
        float du, dvy;
        bool window;
    };
    const Case cases[] = {{"unscaled", 1, 1, false},     {"unscaled in a window", 1, 1, true},
                          {"narrowed", 0.87f, 1.1f, false}, {"widened in a window", 1.3f, 0.8f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V2CpuSprites::Map map;
        map.du = c.du;
        map.dvy = c.dvy;
        map.u0 = -17.37f * c.du;
        map.v0 = -12.61f * c.dvy;
        if (c.window) {
            map.uMin = 2.5f;
            map.uMax = 19;
            map.vMin = 1;
            map.vMax = 20.5f;
        }
        const auto general = stamped(plain, map);
        const auto fast = stamped(padded.sprite, map);
        EXPECT_NE(general, std::vector<std::uint32_t>(kTarget * kTarget, 0x80204060u));
        // The shortcuts round the texel weights from the row's start, not per pixel.
        EXPECT_LE(worst(general, fast), 2);
        pixels::forceBaselineSimd(true);
        const auto baseline = stamped(padded.sprite, map);
        const auto baselineGeneral = stamped(plain, map);
        pixels::forceBaselineSimd(false);
        EXPECT_EQ(fast, baseline);
        EXPECT_EQ(general, baselineGeneral);
    }
}

}  // namespace
}  // namespace zorvik

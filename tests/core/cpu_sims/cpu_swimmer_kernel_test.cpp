// The swimmer kernel draws only the part of a row its sprites' texels that are not 0 can reach;
// the rest of the row is transparent without being sampled, and it reads the water's mask and
// flow for a row's lanes from whole rows where their texels lie side by side. Both must give the
// bytes of whole rows read texel by texel, for any pose, blur, refraction and fin.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/pixels/simd_targets.h"
#include "core/simulations/v2_sprite_reach.h"
#include "core/simulations/v2_swimmer_kernel_cpu.h"

namespace zorvik {
namespace {

constexpr int kPatchWidth = 120, kPatchHeight = 72;

// A soft fish-like sprite in a clear box: an ellipse with a notch cut into its tail end, a few
// lone texels in its margins, and sometimes no clear margin at all or no texel at all.
std::vector<std::uint32_t> swimmerSprite(std::mt19937& random, int w, int h) {
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(w) * h, 0);
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0) return texels;  // clear
    std::uniform_int_distribution<std::uint32_t> byte(0, 255);
    const auto pixel = [&] {
        const std::uint32_t a = 1 + byte(random) % 255;
        return a << 24 | (byte(random) * a / 255) << 16 | (byte(random) * a / 255) << 8 | (byte(random) * a / 255);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x + 0.5 - w * 0.5) / (w * 0.4), ey = (y + 0.5 - h * 0.5) / (h * 0.35);
            const bool notch = x < w / 4 && std::abs(y + 0.5 - h * 0.5) < (w / 4 - x) * 0.4;
            if (kind == 1 || (ex * ex + ey * ey <= 1 && !notch)) texels[static_cast<std::size_t>(y) * w + x] = pixel();
        }
    std::uniform_int_distribution<int> column(0, w - 1), row(0, h - 1);
    for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i)
        texels[static_cast<std::size_t>(row(random)) * w + column(random)] = pixel();
    return texels;
}

// The two rows of a map from patch points to a sprite's texels: the sprite's centre at `at`,
// turned by `angle`, `scale` texels a pixel across and `squash` times that down.
void spriteMap(float w, float h, std::array<float, 2> at, double angle, double scale, double squash,
               std::array<float, 4>& row0, std::array<float, 4>& row1) {
    const double a = scale * std::cos(angle), c = scale * std::sin(angle);
    const double b = -scale * squash * std::sin(angle), d = scale * squash * std::cos(angle);
    row0 = {float(a), float(c), float(w / 2 - a * at[0] - c * at[1]), 0};
    row1 = {float(b), float(d), float(h / 2 - b * at[0] - d * at[1]), 0};
}

TEST(CpuSwimmerKernel, RowsCutToTheSpritesReachAndWaterReadFromRowsAreTheBytesOfWholeRows) {
    std::mt19937 random(75);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    long long pixelsCut = 0, pixelsShown = 0;
    for (const bool baseline : {false, true}) {
        pixels::forceBaselineSimd(baseline);
        for (int pose = 0; pose < 100; ++pose) {
            SCOPED_TRACE("pose " + std::to_string(pose) + (baseline ? " on the baseline target" : ""));
            const int bw = std::uniform_int_distribution<int>(6, 60)(random);
            const int bh = std::uniform_int_distribution<int>(4, 30)(random);
            const int fw = std::uniform_int_distribution<int>(3, 20)(random);
            const int fh = std::uniform_int_distribution<int>(3, 16)(random);
            const auto body = swimmerSprite(random, bw, bh), fin = swimmerSprite(random, fw, fh);
            std::vector<std::uint32_t> plate(64 * 48);
            for (auto& p : plate) p = static_cast<std::uint32_t>(random()) | 0xFF000000u;
            // Mostly full water and flow vectors of a unit or longer, so the refraction often
            // moves a sample as far as it can. The same texels also interleaved with others: read
            // through views of two channels, they are gathered one by one.
            constexpr int kMask = 50 * 40, kFlow = 16 * 16;
            std::vector<float> mask(kMask), flowX(kFlow), flowY(kFlow), maskPairs(2 * kMask), flowPairs(2 * kFlow);
            for (int i = 0; i < kMask; ++i) {
                mask[i] = unit(random) < 0.2 ? 0.0f : unit(random) < 0.6 ? 1.0f : float(unit(random));
                maskPairs[2 * i] = mask[i];
                maskPairs[2 * i + 1] = float(between(-9, 9));
            }
            for (int i = 0; i < kFlow; ++i) {
                const double angle = between(0, 6.2832), length = between(0.8, 2);
                flowPairs[2 * i] = flowX[i] = float(length * std::cos(angle));
                flowPairs[2 * i + 1] = flowY[i] = float(length * std::sin(angle));
            }

            V2SwimmerCpuKernel::Frame f;
            const float ox = float(std::floor(between(-20, 60))), oy = float(std::floor(between(-20, 40)));
            const bool refracts = unit(random) < 0.7;
            f.origin = {ox, oy, 0, refracts ? float(between(0.2, 1.5)) : 0.0f};
            const std::array<float, 2> centre{float(ox + between(0, kPatchWidth)), float(oy + between(0, kPatchHeight))};
            spriteMap(float(bw), float(bh), centre, between(0, 6.2832), between(0.3, 3), between(0.6, 1.3), f.body0, f.body1);
            const bool finned = unit(random) < 0.5;
            if (finned) {
                const std::array<float, 2> finAt{float(centre[0] + between(-15, 15)), float(centre[1] + between(-10, 10))};
                spriteMap(float(fw), float(fh), finAt, between(0, 6.2832), between(0.3, 3), between(0.6, 1.3), f.fin0, f.fin1);
                f.fin0[3] = 1;
            } else {
                f.fin0 = {1, 0, 0, 0};
                f.fin1 = {0, 1, 0, 0};
            }
            const float r = unit(random) < 0.25 ? 0.0f : float(between(0.1, 2.5));
            f.look = {float(between(0.3, 1)), float(between(0.3, 1)), float(between(0, 1)), float(between(0, 1))};
            f.tint = {float(between(0.4, 1)), float(between(0.4, 1)), float(between(0.4, 1)), r};
            f.body = {body.data(), bw, bh, bw, false};
            f.fin = {fin.data(), fw, fh, fw, false};
            f.plate = {plate.data(), 64, 48, 64, 1};
            f.refracts = refracts;
            const pixels::FloatView maskRows{mask.data(), 50, 40, 50, 1}, maskTexels{maskPairs.data(), 50, 40, 100, 2};
            const pixels::FloatView flowXRows{flowX.data(), 16, 16, 16, 1}, flowYRows{flowY.data(), 16, 16, 16, 1};
            const pixels::FloatView flowXTexels{flowPairs.data(), 16, 16, 32, 2}, flowYTexels{flowPairs.data() + 1, 16, 16, 32, 2};
            f.maskOrigin = {float(between(-10, 10)), float(between(-10, 10))};
            f.maskScale = {float(between(0.4, 1.5)), float(between(0.4, 1.5))};
            const auto term = [&] { return unit(random) < 0.5 ? float(between(-1, 1)) : unit(random) < 0.5 ? -1.0f : 1.0f; };
            f.flowTerms = {float(between(-0.1, 0.1)), float(between(-0.1, 0.1)), term(), term()};
            f.maximumDisplacement = float(between(0, 6));
            f.maskPeak = 1;
            // The near boxes as the pass sets them: the sprites' boxes grown by the blur and the
            // refraction's reach.
            const float reach = r + 2 + (refracts ? f.origin[3] * f.maximumDisplacement : 0.0f);
            const auto box = [reach](const std::array<float, 4>& row0, const std::array<float, 4>& row1, int w, int h) {
                const float mx = reach * std::hypot(row0[0], row0[1]), my = reach * std::hypot(row1[0], row1[1]);
                return std::array<float, 4>{-mx, -my, float(w) + mx, float(h) + my};
            };
            f.nearBody = box(f.body0, f.body1, bw, bh);
            f.nearFin = box(f.fin0, f.fin1, fw, fh);
            const auto bodyBands = V2SpriteReach::bands(f.body), finBands = V2SpriteReach::bands(f.fin);
            f.bodyBands = bodyBands;
            f.finBands = finBands;

            const int x0 = std::uniform_int_distribution<int>(0, 5)(random);
            const int count = kPatchWidth - x0 - std::uniform_int_distribution<int>(0, 5)(random);
            for (int y = 0; y < kPatchHeight; ++y) {
                std::vector<std::uint32_t> whole(count, 0xDEADBEEFu), rows(count, 0xDEADBEEFu), cut(count, 0xDEADBEEFu);
                f.reached = false;
                f.mask = maskTexels, f.flowX = flowXTexels, f.flowY = flowYTexels;
                V2SwimmerCpuKernel::row(f, y, x0, count, whole.data());
                f.mask = maskRows, f.flowX = flowXRows, f.flowY = flowYRows;
                V2SwimmerCpuKernel::row(f, y, x0, count, rows.data());
                ASSERT_EQ(rows, whole) << "row " << y << " with the water read from rows";
                f.reached = true;
                V2SwimmerCpuKernel::row(f, y, x0, count, cut.data());
                ASSERT_EQ(cut, whole) << "row " << y << " cut to the reach";
                for (const std::uint32_t p : whole) pixelsShown += p != 0;
                const auto span = V2SpriteReach::reached(bodyBands, f.body0, f.body1, x0 + 0.5 + ox, y + 0.5 + oy, 0, count);
                pixelsCut += span.empty() ? count : count - (span.end - span.first);
            }
        }
    }
    pixels::forceBaselineSimd(false);
    // The poses must both show fish and leave pixels out, or the rows compared prove nothing.
    EXPECT_GT(pixelsShown, 10000);
    EXPECT_GT(pixelsCut, 100000);
}

}  // namespace
}  // namespace zorvik

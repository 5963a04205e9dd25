// The vector pixel kernels give the bits of their scalar forms, on the baseline target and on
// the best one this CPU has.

#include "base/pixels/simd_compile.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/base/pixels/pixel_kernels_test.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "base/pixels/pixel_kernels-inl.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace zorvik::pixels::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Each kernel runs over n inputs (n a multiple of every vector length) into out.
// Channels and samples are stored a vector of each per block; `lanes` tells the vector length.
void unpackPackKernel(const std::uint32_t* in, std::uint32_t* out, float* channels, std::size_t n,
                      std::size_t* lanesOut) {
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    const std::size_t lanes = hn::Lanes(df);
    *lanesOut = lanes;
    for (std::size_t i = 0; i < n; i += lanes) {
        const auto c = UnpackBgra8(df, hn::LoadU(du, in + i));
        hn::StoreU(c.r, df, channels + 4 * i);
        hn::StoreU(c.g, df, channels + 4 * i + lanes);
        hn::StoreU(c.b, df, channels + 4 * i + 2 * lanes);
        hn::StoreU(c.a, df, channels + 4 * i + 3 * lanes);
        hn::StoreU(PackBgra8(df, c), du, out + i);
    }
}

void packFloatsKernel(const float* in, std::uint32_t* out, std::size_t n) {
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    for (std::size_t i = 0; i < n; i += hn::Lanes(df)) {
        const auto v = hn::LoadU(df, in + i);
        // One input spread over the channels with different offsets, so each is tried alone.
        const RgbaV<hn::ScalableTag<float>> c{v, hn::Add(v, hn::Set(df, 0.25f)), hn::Sub(v, hn::Set(df, 0.25f)),
                                    hn::Mul(v, hn::Set(df, 0.5f))};
        hn::StoreU(PackBgra8(df, c), du, out + i);
    }
}

void overKernel(const std::uint32_t* src, const std::uint32_t* dst, std::uint32_t* out, std::size_t n) {
    const hn::ScalableTag<std::uint32_t> du;
    for (std::size_t i = 0; i < n; i += hn::Lanes(du))
        hn::StoreU(Over(du, hn::LoadU(du, src + i), hn::LoadU(du, dst + i)), du, out + i);
}

void sampleKernel(const FloatView* image, const Bgra8View* colour, const float* x, const float* y, float* out,
                  std::size_t n, std::size_t* lanesOut) {
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    *lanesOut = lanes;
    for (std::size_t i = 0; i < n; i += lanes) {
        const auto vx = hn::LoadU(df, x + i), vy = hn::LoadU(df, y + i);
        float* o = out + 6 * i;
        hn::StoreU(SampleBilinear(df, *image, vx, vy, 0, Edge::clamp), df, o);
        hn::StoreU(SampleBilinear(df, *image, vx, vy, 1, Edge::repeat), df, o + lanes);
        const auto c = SampleBilinear(df, *colour, vx, vy);
        hn::StoreU(c.r, df, o + 2 * lanes);
        hn::StoreU(c.g, df, o + 3 * lanes);
        hn::StoreU(c.b, df, o + 4 * lanes);
        hn::StoreU(c.a, df, o + 5 * lanes);
    }
}

void sampleFixedKernel(const Bgra8View* image, const std::int32_t* sx, const std::int32_t* sy, std::uint32_t* out,
                       std::size_t n) {
    const hn::ScalableTag<std::int32_t> di;
    const hn::RebindToUnsigned<decltype(di)> du;
    for (std::size_t i = 0; i < n; i += hn::Lanes(di))
        hn::StoreU(SampleFixed(di, *image, hn::LoadU(di, sx + i), hn::LoadU(di, sy + i)), du, out + i);
}

}  // namespace
}  // namespace zorvik::pixels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <gtest/gtest.h>

#include "base/pixels/simd_targets.h"

namespace zorvik::pixels {

HWY_EXPORT(unpackPackKernel);
HWY_EXPORT(packFloatsKernel);
HWY_EXPORT(overKernel);
HWY_EXPORT(sampleKernel);
HWY_EXPORT(sampleFixedKernel);

namespace {

constexpr std::size_t kernelInputs = 4096;  // a multiple of every vector length

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class PixelKernels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { forceBaselineSimd(GetParam()); }
    void TearDown() override { forceBaselineSimd(false); }
    std::mt19937 random{GetParam() ? 7u : 11u};
};

TEST_P(PixelKernels, UnpackAndPackRoundTripEveryByteAsTheScalarFormsDo) {
    std::vector<std::uint32_t> in(kernelInputs), out(kernelInputs);
    std::vector<float> channels(4 * kernelInputs);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = i < 256 ? static_cast<std::uint32_t>(i) * 0x01010101u : random();
    std::size_t lanes = 0;
    HWY_DYNAMIC_DISPATCH(unpackPackKernel)(in.data(), out.data(), channels.data(), in.size(), &lanes);
    EXPECT_EQ(out, in);  // every byte survives the trip exactly
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Rgba c = unpackBgra8(in[i]);
        const float* block = channels.data() + 4 * (i / lanes * lanes) + i % lanes;
        ASSERT_EQ(bits(block[0]), bits(c.r));
        ASSERT_EQ(bits(block[lanes]), bits(c.g));
        ASSERT_EQ(bits(block[2 * lanes]), bits(c.b));
        ASSERT_EQ(bits(block[3 * lanes]), bits(c.a));
        ASSERT_EQ(packBgra8(c), in[i]);
    }
}

TEST_P(PixelKernels, PackClampsRoundsAndMapsNaNLikeTheScalarForm) {
    std::vector<float> in(kernelInputs);
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = wide(random);
    // Exact ties, NaN, infinities and the ends.
    const float special[] = {0.5f / 255, 1.5f / 255, 2.5f / 255, 127.5f / 255, 0, 1,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.0f, 1e30f, -1e30f};
    for (std::size_t i = 0; i < std::size(special); ++i) in[i] = special[i];
    // Where rounding decides: each half code and the floats either side of it, a few steps away.
    for (int k = 0; k < 255; ++k) {
        const float half = (static_cast<float>(k) + 0.5f) / 255.0f;
        float below = half, above = half;
        in.push_back(half);
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 1.0f);
            in.push_back(below);
            in.push_back(above);
        }
    }
    in.resize((in.size() + kernelInputs - 1) / kernelInputs * kernelInputs, 0.75f);
    std::vector<std::uint32_t> out(in.size());
    HWY_DYNAMIC_DISPATCH(packFloatsKernel)(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float v = in[i];
        const std::uint32_t expected = packBgra8({v, v + 0.25f, v - 0.25f, v * 0.5f});
        ASSERT_EQ(out[i], expected) << "input " << v << " on " << simdTargetName();
    }
    EXPECT_EQ(unorm8(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(unorm8(0.5f), 128u);  // 127.5 ties to even
}

TEST_P(PixelKernels, OverMatchesTheScalarFormAndIsExactForOpaqueAndClearSources) {
    std::vector<std::uint32_t> src(kernelInputs), dst(kernelInputs), out(kernelInputs);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // Mostly valid premultiplied pixels, some whose colour exceeds their alpha.
        const std::uint32_t a = random() & 0xFF;
        const std::uint32_t limit = i % 8 == 0 ? 255 : a;
        std::uniform_int_distribution<std::uint32_t> channel(0, limit);
        src[i] = a << 24 | channel(random) << 16 | channel(random) << 8 | channel(random);
        dst[i] = random();
    }
    src[0] = 0;
    src[1] = 0xFF102030u;
    HWY_DYNAMIC_DISPATCH(overKernel)(src.data(), dst.data(), out.data(), src.size());
    for (std::size_t i = 0; i < src.size(); ++i) ASSERT_EQ(out[i], over(src[i], dst[i])) << i;
    EXPECT_EQ(out[0], dst[0]);
    EXPECT_EQ(out[1], src[1]);
    EXPECT_EQ(over(0x80404040u, 0xFFFFFFFFu), 0xFFBFBFBFu);  // 0x40 + 255 × 127 / 255
}

TEST_P(PixelKernels, BilinearSamplingMatchesTheScalarFormInsideAtAndFarBeyondTheEdges) {
    const int w = 13, h = 7;
    std::vector<float> texels(static_cast<std::size_t>(w) * h * 2);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& t : texels) t = unit(random);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(w) * h);
    for (auto& c : colours) c = random();
    const FloatView image{texels.data(), w, h, 2 * w, 2};
    const Bgra8View colour{colours.data(), w, h, w, 1};
    std::vector<float> x(kernelInputs), y(kernelInputs);
    std::uniform_real_distribution<float> around(-30.0f, 45.0f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = around(random);
        y[i] = around(random);
    }
    const float special[] = {0.5f, 1.0f, 12.5f, 13.0f, -1e30f, 1e30f, std::numeric_limits<float>::quiet_NaN(), -0.5f};
    for (std::size_t i = 0; i < std::size(special); ++i) x[i] = y[i + 8] = special[i];
    std::vector<float> out(6 * x.size());
    std::size_t lanes = 0;
    HWY_DYNAMIC_DISPATCH(sampleKernel)(&image, &colour, x.data(), y.data(), out.data(), x.size(), &lanes);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float* block = out.data() + 6 * (i / lanes * lanes) + i % lanes;
        const auto at = [&](std::size_t k) { return block[k * lanes]; };
        const Rgba c = sampleBilinear(colour, x[i], y[i]);
        ASSERT_EQ(bits(at(0)), bits(sampleBilinear(image, x[i], y[i], 0, Edge::clamp))) << x[i] << "," << y[i];
        ASSERT_EQ(bits(at(1)), bits(sampleBilinear(image, x[i], y[i], 1, Edge::repeat))) << x[i] << "," << y[i];
        ASSERT_EQ(bits(at(2)), bits(c.r));
        ASSERT_EQ(bits(at(3)), bits(c.g));
        ASSERT_EQ(bits(at(4)), bits(c.b));
        ASSERT_EQ(bits(at(5)), bits(c.a));
    }
}

// Fixed-point sampling reads its texels by loads where the lanes' whole texels keep in step and
// by gathers elsewhere: runs of lanes a texel apart, lanes within a texel of each other and
// scattered lanes, inside, across and beyond every edge, over premultiplied texels with fully
// transparent ones among them, each give the scalar form's bytes.
TEST_P(PixelKernels, FixedPointSamplingMatchesTheScalarFormOnEveryPathAndEdge) {
    const int w = 40, h = 9;
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::uint32_t a = i % 5 == 0 ? 0 : random() & 0xFF;  // every fifth texel fully transparent
        std::uniform_int_distribution<std::uint32_t> channel(0, a);
        texels[i] = a << 24 | channel(random) << 16 | channel(random) << 8 | channel(random);
    }
    const Bgra8View image{texels.data(), w, h, w, 1};
    constexpr std::size_t block = 16;  // at least any target's lanes, and a multiple of them
    std::vector<std::int32_t> sx(kernelInputs), sy(kernelInputs);
    std::uniform_int_distribution<std::int32_t> anywhereX(-3 * 256, (w + 3) * 256), anywhereY(-3 * 256, (h + 3) * 256);
    std::uniform_int_distribution<std::int32_t> fraction(0, 255), jitter(-120, 120);
    for (std::size_t b = 0; b < kernelInputs / block; ++b) {
        const std::int32_t x = anywhereX(random), y = anywhereY(random), f = fraction(random);
        for (std::size_t i = 0; i < block; ++i) {
            const std::size_t k = b * block + i;
            const auto step = static_cast<std::int32_t>(256 * i);
            switch (b % 4) {
            case 0:  // a run: the same weights, whole texels a texel apart
                sx[k] = x + step;
                sy[k] = y;
                break;
            case 1:  // within a texel of the run, across and down
                sx[k] = x + step + jitter(random);
                sy[k] = y + f + jitter(random) / 2;
                break;
            case 2:  // scattered
                sx[k] = anywhereX(random);
                sy[k] = anywhereY(random);
                break;
            default:  // texel centres and the last texels, where a run would read beyond the row
                sx[k] = (w - 1 - static_cast<std::int32_t>(i % 3)) * 256 + (i % 2 ? 0 : f);
                sy[k] = (h - 1) * 256 + (i % 4 ? 0 : f);
            }
        }
    }
    std::vector<std::uint32_t> out(sx.size());
    HWY_DYNAMIC_DISPATCH(sampleFixedKernel)(&image, sx.data(), sy.data(), out.data(), sx.size());
    for (std::size_t i = 0; i < sx.size(); ++i) {
        const std::uint32_t expected = sampleFixed(image, sx[i], sy[i]);
        ASSERT_EQ(out[i], expected) << sx[i] << "," << sy[i] << " on " << simdTargetName();
        // Within a code of the float filter, and still premultiplied.
        const Rgba c = sampleBilinear(image, static_cast<float>(sx[i]) / 256 + 0.5f, static_cast<float>(sy[i]) / 256 + 0.5f);
        const float channels[] = {c.b, c.g, c.r, c.a};
        for (int ch = 0; ch < 4; ++ch) {
            const int byte = static_cast<int>((expected >> (8 * ch)) & 0xFF);
            ASSERT_NEAR(byte, channels[ch] * 255, 1.0f) << sx[i] << "," << sy[i] << " channel " << ch;
            if (ch < 3) {
                ASSERT_LE(byte, static_cast<int>(expected >> 24)) << sx[i] << "," << sy[i];
            }
        }
    }
}

// The blend between two texels is 16-bit arithmetic on the vector targets: every pair of codes
// in every channel, blended at the weights at the ends and the middle of their range, down
// (lanes reading one row pair by loads) and across (lanes on rows of their own, by gathers),
// gives the scalar form's bytes.
TEST_P(PixelKernels, FixedPointBlendsMatchTheScalarFormForEveryPairOfCodes) {
    constexpr int pairs = 256 * 256;
    // Pair k puts codes k >> 8 and k & 255 in every channel, each channel in another order, so
    // each channel meets every pair.
    const auto texel = [](int first, int second) {
        return static_cast<std::uint32_t>(first ^ 0x5A) << 24 | static_cast<std::uint32_t>(second) << 16 |
               static_cast<std::uint32_t>(255 - first) << 8 | static_cast<std::uint32_t>(first);
    };
    std::vector<std::uint32_t> rows(2 * pairs), columns(2 * pairs);
    for (int k = 0; k < pairs; ++k) {
        const int a = k >> 8, b = k & 255;
        rows[static_cast<std::size_t>(k)] = texel(a, b);           // row 0: the first of each pair
        rows[static_cast<std::size_t>(pairs + k)] = texel(b, a);   // row 1: the second
        columns[2 * static_cast<std::size_t>(k)] = texel(a, b);    // column 0 of row k
        columns[2 * static_cast<std::size_t>(k) + 1] = texel(b, a);
    }
    const Bgra8View down{rows.data(), pairs, 2, pairs, 1}, across{columns.data(), 2, pairs, 2, 1};
    std::vector<std::int32_t> sx(pairs), sy(pairs);
    std::vector<std::uint32_t> out(pairs);
    for (const Bgra8View* image : {&down, &across}) {
        for (const std::int32_t weight : {0, 1, 2, 64, 127, 128, 129, 191, 254, 255}) {
            for (std::int32_t k = 0; k < pairs; ++k) {
                sx[static_cast<std::size_t>(k)] = image == &down ? k * 256 : weight;
                sy[static_cast<std::size_t>(k)] = image == &down ? weight : k * 256;
            }
            HWY_DYNAMIC_DISPATCH(sampleFixedKernel)(image, sx.data(), sy.data(), out.data(), sx.size());
            std::size_t i = 0;
            while (i < out.size() && out[i] == sampleFixed(*image, sx[i], sy[i])) ++i;
            ASSERT_EQ(i, out.size()) << (image == &down ? "down" : "across") << ", weight " << weight << " on "
                                     << simdTargetName();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PixelKernels, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Baseline" : "Best"; });

TEST(PixelImage, BilinearSamplesTexelCentresExactlyAndClampsOrTilesBeyondTheEdge) {
    const float texels[] = {0, 1, 2, 3, 10, 11, 12, 13};  // 4 × 2, one channel
    const FloatView image{texels, 4, 2, 4, 1};
    EXPECT_EQ(sampleBilinear(image, 0.5f, 0.5f, 0, Edge::clamp), 0.0f);
    EXPECT_EQ(sampleBilinear(image, 3.5f, 1.5f, 0, Edge::clamp), 13.0f);
    EXPECT_EQ(sampleBilinear(image, 1.0f, 0.5f, 0, Edge::clamp), 0.5f);   // halfway between texels 0 and 1
    EXPECT_EQ(sampleBilinear(image, -5.0f, 0.5f, 0, Edge::clamp), 0.0f);  // the edge texel
    EXPECT_EQ(sampleBilinear(image, 9.0f, 9.0f, 0, Edge::clamp), 13.0f);
    EXPECT_EQ(sampleBilinear(image, 4.0f, 0.5f, 0, Edge::repeat), 1.5f);  // between texel 3 and texel 0
    EXPECT_EQ(sampleBilinear(image, 4.5f, 0.5f, 0, Edge::repeat), 0.0f);
    EXPECT_EQ(sampleBilinear(image, -3.5f, 2.5f, 0, Edge::repeat), 0.0f);
    EXPECT_EQ(sampleBilinear(FloatView{}, 1, 1, 0, Edge::clamp), 0.0f);
    const std::uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu};
    const Rgba half = sampleBilinear(Bgra8View{colours, 2, 1, 2, 1}, 1.0f, 0.5f);
    EXPECT_EQ(packBgra8(half), 0xFF808080u);  // 127.5 ties to even: 128
}

TEST(PixelImage, FixedPointSamplingIsExactAtTexelCentresAndClampsBeyondTheEdge) {
    const std::uint32_t texels[] = {0x00000000u, 0xFF204060u, 0x80402010u, 0xFFFFFFFFu};  // 2 × 2
    const Bgra8View image{texels, 2, 2, 2, 1};
    EXPECT_EQ(sampleFixed(image, 0, 0), texels[0]);
    EXPECT_EQ(sampleFixed(image, 256, 256), texels[3]);
    EXPECT_EQ(sampleFixed(image, -5000, 256), texels[2]);  // the edge texel
    EXPECT_EQ(sampleFixed(image, 9000, -9000), texels[1]);
    EXPECT_EQ(sampleFixed(image, 128, 0), 0x80102030u);  // halfway to a transparent texel: half of each channel
    EXPECT_EQ(sampleFixed(image, 64, 0), 0x40081018u);
}

}  // namespace
}  // namespace zorvik::pixels

#endif  // HWY_ONCE

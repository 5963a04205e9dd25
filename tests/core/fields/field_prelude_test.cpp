// The field prelude, one function at a time: a probe fragment function calls it and writes the
// result into a 32-bit float target, which is compared with a host reference of the same formula.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/fields/v2_field_common.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

// Renders `probe` (GLSL statements writing `fieldOutput`; `u` holds the uniforms, `idx` the
// pixel's index row by row) into a width × height RG32F target; answers (r, g) per pixel.
std::vector<std::array<float, 2>> probe(const std::string& body, const FieldUniforms& uniforms = {},
                                        int width = 16, int height = 16) {
    auto device = gpu::sharedDevice();
    const std::string source = std::string(V2FieldCommon::source) + "\n#ifdef ZORVIK_FRAGMENT\nvoid probe() {\n" +
                               "    FieldUniforms u = fieldUniforms;\n" +
                               "    ivec2 cell = ivec2(gl_FragCoord.xy);\n" +
                               "    uint idx = uint(cell.y * " + std::to_string(width) + " + cell.x);\n" + body +
                               "\n}\n#endif\n";
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device->makeLibrary(source);
    descriptor.vertexFunction = "fieldVertex";
    descriptor.fragmentFunction = "probe";
    descriptor.colorFormat = gpu::PixelFormat::rg32Float;
    auto pipeline = device->makeRenderPipeline(descriptor);
    auto target = device->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::rg32Float, width, height, 1, gpu::shaderRead | gpu::renderTarget});
    auto commands = device->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(pipeline);
    encoder->setUniformBytes(0, &uniforms, sizeof uniforms);
    const std::array<FieldVector, 32> block{};
    encoder->setUniformBytes(1, block.data(), sizeof block);
    const auto paletteLab = V2FieldCommon::paletteLab(uniforms);
    encoder->setUniformBytes(2, paletteLab.data(), sizeof paletteLab);
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    const std::vector<std::uint8_t> bytes = target->readBytes();
    std::vector<std::array<float, 2>> out(static_cast<std::size_t>(width) * height);
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof out[0]);
    return out;
}

std::uint32_t hostHash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

float hostRandom(std::uint32_t px, std::uint32_t py, std::uint32_t seed) {
    return static_cast<float>(hostHash(px ^ hostHash(py + seed)) >> 8) / 16777216.0f;
}

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

std::array<double, 3> p3ToSRGB(std::array<double, 3> c) {
    return {1.224745 * c[0] - 0.224904 * c[1], -0.042058 * c[0] + 1.042081 * c[1],
            -0.019642 * c[0] - 0.078655 * c[1] + 1.098537 * c[2]};
}

TEST(FieldPreludeTest, HashMatchesTheHostFormulaAcrossTheWholeWordRange) {
    // Inputs spread over all 32 bits (the golden-ratio stride), 0 first: catches shift and
    // signedness slips that small inputs would hide. The hash is split in halves, each exact in
    // a float.
    const auto result = probe(
        "uint h = fieldHash(idx * 0x9E3779B9u);\n"
        "fieldOutput = vec4(float(h >> 16), float(h & 0xFFFFu), 0.0, 0.0);",
        {}, 32, 32);
    EXPECT_EQ(result[0][0], 0.0f);
    EXPECT_EQ(result[0][1], 0.0f);
    for (std::uint32_t i = 0; i < result.size(); ++i) {
        const std::uint32_t h = hostHash(i * 0x9E3779B9u);
        ASSERT_EQ(result[i][0], static_cast<float>(h >> 16)) << i;
        ASSERT_EQ(result[i][1], static_cast<float>(h & 0xFFFFu)) << i;
    }
}

TEST(FieldPreludeTest, RandomIsTheHostValueAndAlwaysBelowOne) {
    for (const std::uint32_t seed : {0u, 17u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        FieldUniforms u;
        u.options.x = FieldUniforms::seedBits(seed);
        const auto result = probe(
            "uint seed = floatBitsToUint(u.options.x);\n"
            "fieldOutput = vec4(fieldRandom(uvec2(idx * 7919u, ~idx), seed), 0.0, 0.0, 0.0);",
            u, 32, 32);
        for (std::uint32_t i = 0; i < result.size(); ++i) {
            ASSERT_EQ(result[i][0], hostRandom(i * 7919u, ~i, seed)) << i;
            ASSERT_LT(result[i][0], 1.0f);
            ASSERT_GE(result[i][0], 0.0f);
        }
    }
}

TEST(FieldPreludeTest, NoiseOfNegativeCellsIsDefinedAndMatchesItsCorners) {
    // At whole coordinates the noise is the random value of the cell: negative cells must wrap
    // through int to uint, exactly as the host does.
    const auto result = probe(
        "vec2 p = vec2(float(cell.x) - 8.0, float(cell.y) - 8.0);\n"
        "fieldOutput = vec4(fieldNoise(p, 5u), 0.0, 0.0, 0.0);");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(result[static_cast<std::size_t>(y) * 16 + x][0],
                      hostRandom(static_cast<std::uint32_t>(x - 8), static_cast<std::uint32_t>(y - 8), 5u))
                << x << ", " << y;
}

TEST(FieldPreludeTest, TransferCurveRoundTripsAndMatchesTheHostCurve) {
    const auto result = probe(
        "float v = float(idx) / 255.0;\n"
        "fieldOutput = vec4(fieldEncode(fieldDecode(vec3(v))).g, fieldDecode(vec3(v)).b, 0.0, 0.0);");
    for (int i = 0; i < 256; ++i) {
        const double v = i / 255.0;
        EXPECT_NEAR(result[i][0], v, 2e-5) << i;
        EXPECT_NEAR(result[i][1], decode(v), 2e-5) << i;
    }
}

TEST(FieldPreludeTest, GamutConversionsMapPrimariesBothWays) {
    // Row 0: sRGB → P3 → sRGB of each primary; row 1: P3 red in sRGB (a value outside 0...1).
    const auto result = probe(
        "vec3 e = vec3(cell.x == 0 ? 1.0 : 0.0, cell.x == 1 ? 1.0 : 0.0, cell.x == 2 ? 1.0 : 0.0);\n"
        "vec3 back = fieldP3ToSRGB(fieldSRGBToP3(e));\n"
        "vec3 red = fieldP3ToSRGB(vec3(1.0, 0.0, 0.0));\n"
        "fieldOutput = cell.y == 0 ? vec4(dot(back, e), length(back - e), 0.0, 0.0) : vec4(red.r, red.g, 0.0, 0.0);",
        {}, 3, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(result[i][0], 1.0, 1e-4) << i;
        EXPECT_NEAR(result[i][1], 0.0, 1e-4) << i;
    }
    EXPECT_NEAR(result[3][0], 1.224745, 1e-6);
    EXPECT_NEAR(result[3][1], -0.042058, 1e-6);
}

TEST(FieldPreludeTest, PaletteReturnsBothStopsAndConvertsAP3PaletteFirst) {
    FieldUniforms u;
    u.ground.w = 2;
    u.palette[0] = {0.2f, 0.6f, 0.9f, 0};
    u.palette[1] = {0.0f, 1.0f, 0.0f, 0};  // full green
    const std::string body =
        "vec3 c = fieldPalette(cell.x == 0 ? 0.0 : 1.0, u);\n"
        "fieldOutput = vec4(cell.y == 0 ? c.r : c.g, cell.y == 0 ? c.b : c.g, 0.0, 0.0);";
    // Output in sRGB, authored in sRGB: the stops themselves, decoded.
    auto srgb = probe(body, u, 2, 2);
    EXPECT_NEAR(srgb[0][0], decode(0.2), 2e-4);
    EXPECT_NEAR(srgb[0][1], decode(0.9), 2e-4);
    EXPECT_NEAR(srgb[2][0], decode(0.6), 2e-4);
    EXPECT_NEAR(srgb[1][0], 0.0, 2e-4);
    EXPECT_NEAR(srgb[3][0], 1.0, 2e-4);
    // Authored in P3, output in sRGB: converted before interpolation; P3 green lies outside
    // sRGB, its red goes negative and is clamped to 0, its green is the matrix value.
    u.options.y = 1;
    auto p3 = probe(body, u, 2, 2);
    const auto first = p3ToSRGB({decode(0.2), decode(0.6), decode(0.9)});
    EXPECT_NEAR(p3[0][0], std::max(first[0], 0.0), 3e-4);
    EXPECT_NEAR(p3[0][1], std::max(first[2], 0.0), 3e-4);
    EXPECT_NEAR(p3[2][0], first[1], 3e-4);
    EXPECT_EQ(p3[1][0], 0.0f);
    EXPECT_NEAR(p3[3][0], 1.042081, 3e-4);
}

TEST(FieldPreludeTest, PointIsZeroAtTheDomainCentreAndHalfAHeightAtItsTop) {
    FieldUniforms u;
    u.box = {10, 5, 20, 10};
    u.domain = {0, 0, 40, 20};
    const auto result = probe(
        "vec2 uv = cell.x == 0 ? vec2(0.0) : vec2(cell.x == 1 ? 0.5 : 0.25, cell.x == 1 ? 0.5 : 0.0);\n"
        "fieldOutput = vec4(fieldPoint(uv, u), 0.0, 0.0);",
        u, 3, 1);
    // Box corner: 10 px left and 5 px above the domain centre (20, 10), in domain heights.
    EXPECT_FLOAT_EQ(result[0][0], -0.5f);
    EXPECT_FLOAT_EQ(result[0][1], -0.25f);
    // The box is centred on the domain: its centre is the domain's.
    EXPECT_FLOAT_EQ(result[1][0], 0.0f);
    EXPECT_FLOAT_EQ(result[1][1], 0.0f);
    // Domain top edge: uv.y 0 of a box that starts at the domain's top.
    u.box = u.domain;
    const auto top = probe("fieldOutput = vec4(fieldPoint(vec2(0.5, 0.0), u), 0.0, 0.0);", u, 1, 1);
    EXPECT_FLOAT_EQ(top[0][0], 0.0f);
    EXPECT_FLOAT_EQ(top[0][1], -0.5f);
}

TEST(FieldPreludeTest, DitherStaysWithinHalfAStepAndGrainWithinItsAmplitude) {
    FieldUniforms u;
    u.grain = {0.03f, FieldUniforms::seedBits(99), 1, 0};
    const auto result = probe(
        "fieldOutput = vec4(fieldDither(uvec2(cell), 1234u), fieldGrain(uvec2(cell), u), 0.0, 0.0);", u, 32, 32);
    float lowest = 0, highest = 0;
    for (const auto& v : result) {
        ASSERT_LE(std::abs(v[0]), 0.5f / 255 + 1e-7f);
        ASSERT_LE(std::abs(v[1]), 0.03f + 1e-6f);
        lowest = std::min(lowest, v[1]);
        highest = std::max(highest, v[1]);
    }
    // The low-discrepancy ranks cover the range.
    EXPECT_LT(lowest, -0.025f);
    EXPECT_GT(highest, 0.025f);
}

}  // namespace
}  // namespace zorvik

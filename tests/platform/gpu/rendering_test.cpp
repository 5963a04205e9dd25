// What shaders see: samplers at the edges, uniform block layout, instanced draws, blending and
// load actions, all read back as pixels.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/gpu/buffer.h"
#include "tests/platform/gpu/gpu_test_support.h"

namespace zorvik::gpu {
namespace {

using testing::halfsToFloats;
using testing::kFullTargetVertex;
using testing::makePipeline;
using testing::makeTarget;
using testing::pixelAt;
using testing::renderPass;
using testing::RGBA8;

// Output pixel i samples the 4×1 source at probe i (normalised, pixel or texel coordinates);
// the RGBA16F target keeps the values for comparison.
const std::string kProbe = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(std140, binding = 0) uniform Probes { vec4 probe[8]; };
layout(binding = 0) uniform sampler2D source;
void normalised() { color = texture(source, probe[int(gl_FragCoord.x)].xy); }
void pixels() { color = texturePixels(source, probe[int(gl_FragCoord.x)].xy); }
void texels() { color = texelFetch(source, ivec2(probe[int(gl_FragCoord.x)].xy), 0); }
#endif
)";

std::vector<float> probe(const char* function, const SamplerDescriptor& sampler, const std::vector<float>& xs,
                         float y = 0.5f) {
    // Red channel of the source: 0.1, 0.2, 0.3, 0.4 from left to right; alpha 1.
    auto source = makeTarget(PixelFormat::rgba8Unorm, 4, 1);
    const std::uint8_t texels[16] = {26, 0, 0, 255, 51, 0, 0, 255, 77, 0, 0, 255, 102, 0, 0, 255};
    source->replace(texels, 16);
    std::array<float, 32> probes{};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        probes[4 * i] = xs[i];
        probes[4 * i + 1] = y;
    }
    auto target = makeTarget(PixelFormat::rgba16Float, static_cast<int>(xs.size()), 1);
    renderPass(target, makePipeline(kProbe, function, PixelFormat::rgba16Float), [&](RenderCommandEncoder& encoder) {
        encoder.setUniformBytes(0, probes.data(), sizeof probes);
        encoder.setTexture(0, source, sampler);
        encoder.draw(PrimitiveType::triangle, 0, 3);
    });
    auto values = halfsToFloats(target->readBytes());
    std::vector<float> reds;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        reds.push_back(std::round(values[4 * i] * 255.0f) / 255.0f);
        if (std::string(function) != "texels" && sampler.addressX == SamplerAddress::clampToZero && reds.back() == 0) {
            EXPECT_EQ(values[4 * i + 3], 0.0f) << "clamp-to-zero is transparent";
        }
    }
    return reds;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i] / 255.0f, 1.5f / 255.0f) << "probe " << i;
}

TEST(GpuSampler, AddressModesAtTheEdges) {
    // Probes left of, on and right of the texture, in normalised coordinates (texel centres at
    // 0.125, 0.375, 0.625, 0.875).
    const std::vector<float> xs = {-0.375f, 0.125f, 0.875f, 1.125f, 1.375f};
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::nearest, SamplerAddress::clampToEdge), xs),
               {26, 26, 102, 102, 102});
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::nearest, SamplerAddress::clampToZero), xs),
               {0, 26, 102, 0, 0});
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::nearest, SamplerAddress::repeat), xs),
               {77, 26, 102, 26, 51});
    // Linear filtering at the border: half a texel outside the edge.
    const std::vector<float> edge = {0.0f, 1.0f};
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::clampToEdge), edge),
               {26, 102});
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::clampToZero), edge),
               {13, 51});
    expectNear(probe("normalised", SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::repeat), edge),
               {64, 64});
}

TEST(GpuSampler, FiltersPixelCoordinatesAndExactTexels) {
    // Between the first two texel centres, a quarter of the way.
    const std::vector<float> pixels = {0.75f, 2.0f, 3.5f};
    expectNear(probe("pixels", SamplerDescriptor::make(SamplerFilter::nearest, SamplerAddress::clampToEdge), pixels),
               {26, 77, 102});
    expectNear(probe("pixels", SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::clampToEdge), pixels),
               {32.25f, 64, 102});
    // texelFetch ignores filtering and addressing.
    expectNear(probe("texels", SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::repeat), {0, 1, 2, 3}),
               {26, 51, 77, 102});
}

// The std140 layout of an array of vec4 and the vec4s after it, as shaders read them.
TEST(GpuUniforms, Std140BlockOfVec4ArraysAndBufferOffsets) {
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(std140, binding = 2) uniform Block { vec4 head; vec4 items[3]; vec4 tail; };
layout(std140, binding = 5) uniform Second { vec4 other; };
layout(std140, binding = 7) uniform Size { vec2 size; };  // eight bytes given, a 16-byte block
void read() {
    int x = int(gl_FragCoord.x);
    color = x == 0 ? head : x == 4 ? tail : x == 5 ? other : x == 6 ? vec4(size, 0, 1) : items[x - 1];
}
#endif
)";
    float block[20];
    for (int i = 0; i < 20; ++i) block[i] = static_cast<float>(i) * 0.25f;
    const float other[4] = {-1, -2, -3, -4};
    auto buffer = sharedDevice()->makeBuffer(256 + sizeof other);
    std::memcpy(static_cast<std::uint8_t*>(buffer->contents()) + 256, other, sizeof other);
    const float size[2] = {1920, 1080};
    auto target = makeTarget(PixelFormat::rgba16Float, 7, 1);
    renderPass(target, makePipeline(source, "read", PixelFormat::rgba16Float), [&](RenderCommandEncoder& encoder) {
        encoder.setUniformBytes(2, block, sizeof block);
        encoder.setUniformBuffer(5, buffer, 256, sizeof other);
        encoder.setUniformBytes(7, size, sizeof size);
        encoder.draw(PrimitiveType::triangle, 0, 3);
    });
    auto values = halfsToFloats(target->readBytes());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], block[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[static_cast<std::size_t>(20 + i)], other[i]);
    EXPECT_EQ(values[24], 1920);
    EXPECT_EQ(values[25], 1080);
}

// A 2D-array texture sampled by slice (the glow sprites' form): each slice reads its own
// texels, and with clamp-to-zero addressing the outside is transparent, in normalised and in
// pixel coordinates.
TEST(GpuSampler, ArraySlicesSampleByIndexWithTransparentOutside) {
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(std140, binding = 0) uniform Probes { vec4 probe[8]; };
layout(binding = 0) uniform sampler2DArray sprites;
void normalised() { vec4 p = probe[int(gl_FragCoord.x)]; color = texture(sprites, p.xyz); }
void pixels() { vec4 p = probe[int(gl_FragCoord.x)]; color = texturePixels(sprites, p.xy, p.z); }
#endif
)";
    // Two 2×2 slices: red in slice 0, green in slice 1.
    auto sprites = makeTarget(PixelFormat::rgba8Unorm, 2, 2, 2);
    std::vector<std::uint8_t> red, green;
    for (int texel = 0; texel < 4; ++texel) {
        red.insert(red.end(), {255, 0, 0, 255});
        green.insert(green.end(), {0, 255, 0, 255});
    }
    sprites->replace(red.data(), 8, 0);
    sprites->replace(green.data(), 8, 1);
    struct Case {
        const char* function;
        std::array<float, 32> probes;  // (x, y, slice, 0) per output pixel
    };
    // Inside slice 0, inside slice 1, on slice 1's edge (half transparent), outside slice 1.
    const std::vector<Case> cases = {
        {"normalised", {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 1.0f, 0.5f, 1, 0, 1.5f, 0.5f, 1, 0}},
        {"pixels", {1, 1, 0, 0, 1, 1, 1, 0, 2, 1, 1, 0, 3, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        auto target = makeTarget(PixelFormat::rgba8Unorm, 4, 1);
        renderPass(target, makePipeline(source, c.function, PixelFormat::rgba8Unorm),
                   [&](RenderCommandEncoder& encoder) {
                       encoder.setUniformBytes(0, c.probes.data(), sizeof c.probes);
                       encoder.setTexture(0, sprites,
                                          SamplerDescriptor::make(SamplerFilter::linear, SamplerAddress::clampToZero));
                       encoder.draw(PrimitiveType::triangle, 0, 3);
                   });
        const auto pixels = target->readBytes();
        EXPECT_EQ(pixelAt(pixels, 4, 0, 0, false), (RGBA8{255, 0, 0, 255}));
        EXPECT_EQ(pixelAt(pixels, 4, 1, 0, false), (RGBA8{0, 255, 0, 255}));
        const RGBA8 edge = pixelAt(pixels, 4, 2, 0, false);
        EXPECT_NEAR(edge.g, 128, 1);
        EXPECT_NEAR(edge.a, 128, 1);
        EXPECT_EQ(pixelAt(pixels, 4, 3, 0, false), (RGBA8{0, 0, 0, 0}));
    }
}

// One draw of six vertices per instance places coloured squares from a storage buffer.
TEST(GpuDraw, InstancedQuadsFromStorageData) {
    const std::string source = R"(
layout(std430, binding = 0) readonly buffer Instances { vec4 data[]; };
FLAT_VARYING vec4 tint;
#ifdef ZORVIK_VERTEX
void quadVertex() {
    vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    vec4 place = data[2 * gl_InstanceID];  // x, y, size in pixels of an 8×8 target
    vec2 p = place.xy + corners[gl_VertexID] * place.z;
    gl_Position = vec4(p.x / 8.0 * 2.0 - 1.0, 1.0 - p.y / 8.0 * 2.0, 0.0, 1.0);
    tint = data[2 * gl_InstanceID + 1];
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
void tinted() { color = tint; }
#endif
)";
    const float instances[] = {
        0, 0, 2, 0, 1, 0, 0, 1,  // red 2×2 at the top-left
        6, 0, 2, 0, 0, 1, 0, 1,  // green at the top-right
        3, 5, 3, 0, 0, 0, 1, 1,  // blue 3×3 near the bottom
    };
    auto buffer = sharedDevice()->makeBuffer(instances, sizeof instances);
    auto target = makeTarget(PixelFormat::bgra8Unorm, 8, 8);
    auto pipeline = makePipeline(source, "tinted", PixelFormat::bgra8Unorm, {}, "quadVertex");
    renderPass(target, pipeline, [&](RenderCommandEncoder& encoder) {
        encoder.setStorageBuffer(0, buffer);
        encoder.draw(PrimitiveType::triangle, 0, 6, 3);
    });
    auto pixels = target->readBytes();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            RGBA8 expected{0, 0, 0, 0};
            if (x < 2 && y < 2) expected = {255, 0, 0, 255};
            if (x >= 6 && y < 2) expected = {0, 255, 0, 255};
            if (x >= 3 && x < 6 && y >= 5) expected = {0, 0, 255, 255};
            EXPECT_EQ(pixelAt(pixels, 8, x, y, true), expected) << x << "," << y;
        }
    // The same instances from bytes copied at encode time.
    renderPass(target, pipeline, [&](RenderCommandEncoder& encoder) {
        encoder.setStorageBytes(0, instances, sizeof instances);
        encoder.draw(PrimitiveType::triangle, 0, 6, 3);
    });
    EXPECT_EQ(target->readBytes(), pixels);
}

// Blending of premultiplied colour, load actions, scissor and viewport.
TEST(GpuDraw, BlendingLoadActionsAndScissor) {
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(std140, binding = 0) uniform Fill { vec4 value; };
void fill() { color = value; }
#endif
)";
    auto target = makeTarget(PixelFormat::rgba8Unorm, 4, 4);
    const float base[4] = {0.0f, 0.4f, 0.0f, 1.0f};
    const float half[4] = {0.5f, 0.0f, 0.0f, 0.5f};  // premultiplied 50 % red
    auto draw = [&](const float (&value)[4], BlendState blend, LoadAction load) {
        renderPass(target, makePipeline(source, "fill", PixelFormat::rgba8Unorm, blend),
                   [&](RenderCommandEncoder& encoder) {
                       encoder.setUniformBytes(0, value, sizeof value);
                       encoder.draw(PrimitiveType::triangle, 0, 3);
                   },
                   load);
        return pixelAt(target->readBytes(), 4, 1, 1, false);
    };
    EXPECT_EQ(draw(base, {}, LoadAction::clear), (RGBA8{0, 102, 0, 255}));
    EXPECT_EQ(draw(half, BlendState::premultipliedOver(), LoadAction::load), (RGBA8{128, 51, 0, 255}));
    draw(base, {}, LoadAction::clear);
    EXPECT_EQ(draw(half, BlendState::additive(), LoadAction::load), (RGBA8{128, 102, 0, 255}));
    draw(base, {}, LoadAction::clear);
    const float white[4] = {1, 1, 1, 1};
    EXPECT_EQ(draw(white, BlendState::multiply(), LoadAction::load), (RGBA8{0, 102, 0, 255}));

    // Clearing to a colour, then drawing only inside a scissor rectangle.
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = target;
    pass.clearColor = {0, 0, 1, 1};
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(makePipeline(source, "fill", PixelFormat::rgba8Unorm));
    encoder->setUniformBytes(0, white, sizeof white);
    encoder->setScissorRect({1, 2, 2, 1});
    encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    auto pixels = target->readBytes();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = y == 2 && (x == 1 || x == 2);
            EXPECT_EQ(pixelAt(pixels, 4, x, y, false), (inside ? RGBA8{255, 255, 255, 255} : RGBA8{0, 0, 255, 255}))
                << x << "," << y;
        }
}

// A 2D-array slice is a render target of its own; other slices keep their contents.
TEST(GpuDraw, RenderIntoOneSliceOfAnArray) {
    const std::string source = std::string(kFullTargetVertex) +
                               "#ifdef ZORVIK_FRAGMENT\nlayout(location = 0) out vec4 c;\nvoid one() { c = vec4(1); }\n#endif\n";
    auto array = makeTarget(PixelFormat::r8Unorm, 3, 2, 3);
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = array;
    pass.slice = 1;
    auto* encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipeline(makePipeline(source, "one", PixelFormat::r8Unorm));
    encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(array->readBytes(0), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(array->readBytes(1), std::vector<std::uint8_t>(6, 255));
    EXPECT_EQ(array->readBytes(2), std::vector<std::uint8_t>(6, 0));
}

}  // namespace
}  // namespace zorvik::gpu

// The device's conventions, textures and pipelines, judged by pixels read back from llvmpipe.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"
#include "tests/platform/gpu/gpu_test_support.h"

namespace zorvik::gpu {
namespace {

using testing::kFullTargetVertex;
using testing::makePipeline;
using testing::makeTarget;
using testing::pixelAt;
using testing::renderPass;
using testing::RGBA8;

// The shared device is the same object sharedMetalDevice returns, and it cannot present: it has no
// window visual, and asking it for a window surface throws GpuError.
TEST(GpuDevice, SharedDeviceIsOneGL45Device) {
    auto device = sharedDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device, sharedMetalDevice());
    EXPECT_FALSE(device->rendererName().empty());
    EXPECT_FALSE(device->presentsToWindows());
    EXPECT_EQ(device->windowVisualID(), 0u);
    EXPECT_THROW(device->makeWindowSurface(1), GpuError);
}

// Clip y = +1, gl_FragCoord row 0 and texture row 0 are all the top: a quad drawn in the
// top-left quadrant of clip space, a fragment test on gl_FragCoord.y and a sampled marker in the
// first uploaded row all land in the first rows read back.
TEST(GpuDevice, TopLeftConventionForClipSpaceFragmentsAndTextures) {
    // Three fragment entry points: red fills whatever is drawn, firstRow is green only where
    // gl_FragCoord.y < 1, that is the first row, and sampled reads the marker at the uv the
    // full-target vertex stage passes on.
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_VERTEX
void quadVertex() {
    // Two triangles of the quad x in [-1, 0], y in [0, 1] (the top-left quadrant).
    vec2 corners[6] = vec2[](vec2(-1, 1), vec2(0, 1), vec2(-1, 0), vec2(-1, 0), vec2(0, 1), vec2(0, 0));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D marker;
void red() { color = vec4(1, 0, 0, 1); }
void firstRow() { color = gl_FragCoord.y < 1.0 ? vec4(0, 1, 0, 1) : vec4(0); }
void sampled() { color = texture(marker, uv); }
#endif
)";
    // At 8x6 the top-left quadrant is exactly the pixels with x < 4 and y < 3.
    const int w = 8, h = 6;
    auto target = makeTarget(PixelFormat::rgba8Unorm, w, h);

    // The fifth argument picks quadVertex as the vertex entry point, and six vertices draw its two
    // triangles.
    renderPass(target, makePipeline(source, "red", PixelFormat::rgba8Unorm, {}, "quadVertex"),
               [](RenderCommandEncoder& encoder) { encoder.draw(PrimitiveType::triangle, 0, 6); });
    auto pixels = target->readBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Inside the quadrant the test expects opaque red, and everywhere else the transparent
            // black of the cleared target.
            const bool inside = x < w / 2 && y < h / 2;
            EXPECT_EQ(pixelAt(pixels, w, x, y, false), (inside ? RGBA8{255, 0, 0, 255} : RGBA8{0, 0, 0, 0}))
                << x << "," << y;
        }

    renderPass(target, makePipeline(source, "firstRow", PixelFormat::rgba8Unorm));
    pixels = target->readBytes();
    // Column 3 is arbitrary: row 0 must be green and the last row left untouched.
    EXPECT_EQ(pixelAt(pixels, w, 3, 0, false), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 3, h - 1, false), (RGBA8{0, 0, 0, 0}));

    // A 2×2 marker: only the first uploaded row's first texel is white.
    auto marker = makeTarget(PixelFormat::rgba8Unorm, 2, 2);
    // Row 0 is white then black and row 1 all black; 8 bytes a row is two packed RGBA8 texels.
    const std::uint8_t texels[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    marker->replace(texels, 8);
    renderPass(target, makePipeline(source, "sampled", PixelFormat::rgba8Unorm), [&](RenderCommandEncoder& encoder) {
        // With nearest filtering the target's top-left pixel samples texel (0, 0), which is white,
        // while its top-right and bottom-left pixels land on black texels, so a flipped upload or
        // a flipped uv would show.
        encoder.setTexture(0, marker, SamplerDescriptor::nearestClamp());
        encoder.draw(PrimitiveType::triangle, 0, 3);
    });
    pixels = target->readBytes();
    EXPECT_EQ(pixelAt(pixels, w, 0, 0, false), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, w, w - 1, 0, false), (RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 0, h - 1, false), (RGBA8{0, 0, 0, 255}));
}

// Each format keeps every byte through an upload with padded rows and a readback, in every
// slice of an array, and a sub-region write touches only its region.
// On the device and in memory alike.
TEST(GpuDevice, EveryTextureFormatRoundTrips) {
    auto device = sharedDevice();
    // Every format is checked on the device and as an in-memory texture.
    for (const bool inMemory : {false, true})
    for (PixelFormat format : {PixelFormat::bgra8Unorm, PixelFormat::rgba8Unorm, PixelFormat::rgba16Float,
                               PixelFormat::r8Unorm, PixelFormat::r32Float, PixelFormat::rg32Float}) {
        SCOPED_TRACE(std::string(pixelFormatName(format)) + (inMemory ? " in memory" : ""));
        const int w = 5, h = 3, slices = 2;
        const std::size_t texel = bytesPerPixel(format);
        // For RGBA8 a row is 5 * 4 + 3 = 23 bytes; the three padding bytes stay 0xEE in both
        // buffers, so the equality below also checks that both calls keep the 23-byte stride and
        // that getBytes writes nothing into the padding.
        const std::size_t rowBytes = w * texel + 3;  // deliberately not a whole number of texels
        TextureDescriptor descriptor;
        descriptor.type = TextureType::texture2DArray;
        descriptor.format = format;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.arrayLength = slices;
        auto texture = inMemory ? Texture::makeInMemory(descriptor) : device->makeTexture(descriptor);
        EXPECT_EQ(texture->isInMemory(), inMemory);
        // byteCount counts packed texels only, 5 * 3 * 2 * texel, with no row padding.
        EXPECT_EQ(texture->byteCount(), w * h * slices * texel);
        for (int slice = 0; slice < slices; ++slice) {
            std::vector<std::uint8_t> bytes(rowBytes * h, 0xEE);
            for (int y = 0; y < h; ++y)
                for (std::size_t i = 0; i < w * texel; ++i) {
                    // Bytes differ by row, position and slice, so a misplaced row or slice changes
                    // the comparison.
                    std::uint8_t value = static_cast<std::uint8_t>(y * 37 + i * 11 + slice * 101);
                    // Keep float formats finite and normal: exponent bytes stay in range.
                    if (format == PixelFormat::rgba16Float && i % 2 == 1) value = 0x3C;
                    if ((format == PixelFormat::r32Float || format == PixelFormat::rg32Float) && i % 4 == 3) value = 0x3F;
                    bytes[y * rowBytes + i] = value;
                }
            texture->replace(bytes.data(), rowBytes, slice);
            std::vector<std::uint8_t> back(rowBytes * h, 0xEE);
            texture->getBytes(back.data(), rowBytes, {0, 0, w, h}, slice);
            EXPECT_EQ(back, bytes) << "slice " << slice;
        }
        // A 2×1 region at (3, 2) of slice 1.
        std::vector<std::uint8_t> patch(2 * texel, 0x00);
        if (format == PixelFormat::rgba16Float || format == PixelFormat::r32Float || format == PixelFormat::rg32Float)
            std::fill(patch.begin(), patch.end(), 0);
        auto before = texture->readBytes(1);
        // Region x 3, y 2, width 2, height 1 of slice 1, given as packed bytes: the last two
        // texels of the last row.
        texture->replaceRegion({3, 2, 2, 1}, 1, patch.data(), patch.size());
        auto after = texture->readBytes(1);
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Row and column of byte i in the packed readback; for RGBA8 a row is 20 bytes, so the
            // patch covers bytes 52 to 59, columns 3 and 4 of row 2.
            const std::size_t row = i / (w * texel), column = (i % (w * texel)) / texel;
            const bool inPatch = row == 2 && column >= 3;
            EXPECT_EQ(after[i], inPatch ? 0 : before[i]) << "byte " << i;
        }
    }
}

// Bad descriptors throw GpuError and out-of-range transfers throw standard exceptions, on the
// device and in memory alike.
TEST(GpuDevice, TextureErrorsAreClear) {
    auto device = sharedDevice();
    TextureDescriptor descriptor;
    descriptor.width = 0;
    EXPECT_THROW(device->makeTexture(descriptor), GpuError);
    EXPECT_THROW(Texture::makeInMemory(descriptor), GpuError);
    // The device refuses a texture 1 << 20, that is 1,048,576 texels, wide.
    descriptor.width = 1 << 20;
    EXPECT_THROW(device->makeTexture(descriptor), GpuError);
    descriptor.width = 4;
    descriptor.arrayLength = 2;  // a 2D texture has one slice
    EXPECT_THROW(device->makeTexture(descriptor), GpuError);
    EXPECT_THROW(Texture::makeInMemory(descriptor), GpuError);
    descriptor.arrayLength = 1;
    for (const auto& texture : {device->makeTexture(descriptor), Texture::makeInMemory(descriptor)}) {
        std::uint8_t bytes[64] = {};
        // x 2 plus width 4 reaches column 6 of a texture 4 texels wide.
        EXPECT_THROW(texture->replaceRegion({2, 0, 4, 1}, 0, bytes, 16), std::out_of_range);
        // Slice 1 of a texture that has only one slice.
        EXPECT_THROW(texture->getBytes(bytes, 16, {0, 0, 4, 1}, 1), std::out_of_range);
        // 8 bytes a row cannot hold 4 texels of the default 4-byte format.
        EXPECT_THROW(texture->getBytes(bytes, 8, {0, 0, 4, 1}, 0), std::invalid_argument) << "rows too short";
    }
}

// A view reads another object's texels where they lie, rows as far apart as there: what it
// gives back is that region, and it takes no uploads; a view its rows cannot hold is refused.
TEST(GpuDevice, AViewReadsTheRegionItLiesOverAndTakesNoUploads) {
    const int width = 7, height = 5;
    // At 4 bytes a texel the view spans owner columns 3 to 9 of 10 and rows 2 to 6 of 9, so it
    // lies wholly inside the owner.
    const std::size_t rowBytes = 40;  // 10 texels: rows longer than the view's, and than its owner's width
    auto owner = std::make_shared<std::vector<std::uint8_t>>(rowBytes * 9);
    for (std::size_t i = 0; i < owner->size(); ++i) (*owner)[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint8_t* first = owner->data() + 2 * rowBytes + 3 * 4;  // texel (3, 2) of the owner
    TextureDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    auto view = Texture::makeInMemoryView(descriptor, owner, first, rowBytes);
    EXPECT_TRUE(view->isInMemory() && view->isView());
    EXPECT_EQ(view->memoryBytesPerRow(), rowBytes);
    EXPECT_EQ(view->memoryBytes().data(), first);
    // For 7x5 at 40 bytes a row this is 40 * 4 + 28 = 188 bytes, with no padding after the last
    // row.
    EXPECT_EQ(view->memoryBytes().size(), rowBytes * (height - 1) + width * 4) << "the last row ends at the view's width";
    std::vector<std::uint8_t> expected;
    // The expected readback is the first 28 bytes of each view row, packed.
    for (int y = 0; y < height; ++y) expected.insert(expected.end(), first + rowBytes * y, first + rowBytes * y + width * 4);
    EXPECT_EQ(view->readBytes(), expected);
    std::vector<std::uint8_t> corner(2 * 4);
    // Texel (5, 4) of the view lies 4 rows and 20 bytes past first, and a destination stride of 8
    // bytes holds the two texels exactly.
    view->getBytes(corner.data(), 8, {5, 4, 2, 1});
    EXPECT_EQ(corner, std::vector<std::uint8_t>(first + rowBytes * 4 + 20, first + rowBytes * 4 + 28));
    const std::uint8_t bytes[4] = {};
    // A view takes no uploads: replaceRegion throws logic_error and leaves the bytes as they were.
    EXPECT_THROW(view->replaceRegion({0, 0, 1, 1}, 0, bytes, 4), std::logic_error);
    EXPECT_EQ(view->readBytes(), expected) << "unchanged";

    // 27 bytes a row is one short of the 28 that a row 7 texels wide needs.
    EXPECT_THROW(Texture::makeInMemoryView(descriptor, owner, first, width * 4 - 1), GpuError) << "rows too short";
    EXPECT_THROW(Texture::makeInMemoryView(descriptor, nullptr, first, rowBytes), GpuError) << "nothing keeps them";
    descriptor.type = TextureType::texture2DArray;
    // An array texture cannot be a view.
    EXPECT_THROW(Texture::makeInMemoryView(descriptor, owner, first, rowBytes), GpuError);
    // A plain texture in memory lies packed.
    EXPECT_EQ(Texture::makeInMemory({TextureType::texture2D, PixelFormat::r32Float, 3, 2, 1, shaderRead})->memoryBytesPerRow(), 12u);
}

// Textures and buffers in memory hold what was put in them for the CPU; a GL pass that binds
// one fails its command buffer rather than reading a name that is not there.
TEST(GpuDevice, ObjectsInMemoryKeepTheirBytesAndAreRefusedByGLPasses) {
    const float values[3] = {1.5f, -2, 4};
    auto buffer = Buffer::makeInMemory(values, sizeof values);
    EXPECT_TRUE(buffer->isInMemory());
    EXPECT_EQ(buffer->length(), sizeof values);
    EXPECT_EQ(std::memcmp(buffer->contents(), values, sizeof values), 0);
    EXPECT_NE(Buffer::makeInMemory(nullptr, 0)->contents(), nullptr) << "an empty buffer still has a byte";

    TextureDescriptor descriptor;
    descriptor.width = 2;
    descriptor.height = 2;
    auto texture = Texture::makeInMemory(descriptor);
    const auto pipeline = makePipeline(std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 color;
void sampleImage() { color = texture(image, uv); }
#endif
)",
                                       "sampleImage", PixelFormat::rgba8Unorm);
    // Binding either kind of in-memory object makes the command buffer fail with a message instead
    // of drawing.
    for (const bool bindTexture : {true, false}) {
        const auto bind = [&](RenderCommandEncoder& e) {
            if (bindTexture)
                e.setTexture(0, texture, SamplerDescriptor::nearestClamp());
            else
                e.setUniformBuffer(1, buffer, 0, buffer->length());
            e.draw(PrimitiveType::triangle, 0, 3);
        };
        // The status is read straight away, so renderPass hands back a buffer that has already
        // finished.
        const auto commands = renderPass(makeTarget(PixelFormat::rgba8Unorm, 2, 2), pipeline, bind);
        EXPECT_EQ(commands->status(), CommandBufferStatus::error) << (bindTexture ? "texture" : "buffer");
        EXPECT_FALSE(commands->errorMessage().empty());
    }
    // Nor can a GL pass draw into one.
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    RenderPassDescriptor into;
    into.target = Texture::makeInMemory(descriptor);
    // An in-memory texture with render-target usage is still refused as a pass target.
    EXPECT_EQ(sharedDevice()->makeCommandBuffer()->makeRenderCommandEncoder(into), nullptr);
}

// BGRA8 takes Cairo's bytes as they are: B, G, R, A in memory sample as (r, g, b, a).
TEST(GpuDevice, BgraBytesSampleAsRgb) {
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D image;
void copy() { color = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }
#endif
)";
    auto image = makeTarget(PixelFormat::bgra8Unorm, 1, 1);
    // In memory B = 0x10, G = 0x20, R = 0x30 and A = 0x40; the RGBA8 copy shows them as r 0x30, g
    // 0x20, b 0x10, a 0x40.
    const std::uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40};
    image->replace(bgra, 4);
    auto target = makeTarget(PixelFormat::rgba8Unorm, 1, 1);
    renderPass(target, makePipeline(source, "copy", PixelFormat::rgba8Unorm), [&](RenderCommandEncoder& encoder) {
        encoder.setTexture(0, image);
        encoder.draw(PrimitiveType::triangle, 0, 3);
    });
    EXPECT_EQ(pixelAt(target->readBytes(), 1, 0, 0, false), (RGBA8{0x30, 0x20, 0x10, 0x40}));
    // And a BGRA target stores what the shader writes as B, G, R, A again.
    auto bgraTarget = makeTarget(PixelFormat::bgra8Unorm, 1, 1);
    renderPass(bgraTarget, makePipeline(source, "copy", PixelFormat::bgra8Unorm), [&](RenderCommandEncoder& encoder) {
        encoder.setTexture(0, image);
        encoder.draw(PrimitiveType::triangle, 0, 3);
    });
    // Copying the BGRA image into a BGRA target gives back the same four bytes in the same order.
    EXPECT_EQ(bgraTarget->readBytes(), std::vector<std::uint8_t>(bgra, bgra + 4));
}

TEST(GpuPipeline, CompileErrorsCarryTheLogAndUserLineNumbers) {
    auto device = sharedDevice();
    const std::string broken = "#ifdef ZORVIK_FRAGMENT\nvoid f() {\n  vec4 x = undefinedThing;\n}\n#endif\n";
    try {
        device->makeLibrary(broken);
        FAIL() << "compiled";
    } catch (const ShaderCompileError& error) {
        // stage() names the stage that failed, here the fragment shader, and what() carries the
        // whole log.
        EXPECT_EQ(error.stage(), "fragment shader");
        EXPECT_NE(error.log().find("undefinedThing"), std::string::npos) << error.log();
        EXPECT_NE(error.log().find("0:3"), std::string::npos) << "line numbers follow the library text: " << error.log();
        EXPECT_NE(std::string(error.what()).find(error.log()), std::string::npos);
    }
}

TEST(GpuPipeline, MissingEntryPointIsReportedByName) {
    auto device = sharedDevice();
    const std::string source = std::string(kFullTargetVertex) + R"(
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
// void commentedOut() { }
void present() { color = vec4(1); }
#endif
)";
    auto library = device->makeLibrary(source);
    // Names are matched whole and in code only: a name that appears only in a comment, or a prefix
    // of a real name, is not found.
    EXPECT_TRUE(library->hasFunction("present"));
    EXPECT_FALSE(library->hasFunction("commentedOut"));
    EXPECT_FALSE(library->hasFunction("pres"));
    // The vertex entry point fullTargetVertex exists and the fragment one absentFunction does not,
    // and the error names the missing one.
    RenderPipelineDescriptor descriptor{library, "fullTargetVertex", "absentFunction", PixelFormat::bgra8Unorm, {}};
    try {
        device->makeRenderPipeline(descriptor);
        FAIL() << "made a pipeline";
    } catch (const MissingFunctionError& error) {
        EXPECT_EQ(error.functionName(), "absentFunction");
    }
}

TEST(GpuPipeline, CachedProcessWideBySourceFormatAndBlend) {
    auto device = sharedDevice();
    const std::string source = std::string(kFullTargetVertex) +
                               "#ifdef ZORVIK_FRAGMENT\nlayout(location = 0) out vec4 c;\nvoid one() { c = vec4(1); }\n#endif\n";
    // The same source gives the same library pointer, and the same source, entry point, format and
    // blend give the same pipeline; a change of format or blend gives another pipeline.
    EXPECT_EQ(device->makeLibrary(source), device->makeLibrary(source));
    auto a = makePipeline(source, "one", PixelFormat::bgra8Unorm);
    EXPECT_EQ(a, makePipeline(source, "one", PixelFormat::bgra8Unorm));
    EXPECT_NE(a, makePipeline(source, "one", PixelFormat::rgba16Float));
    EXPECT_NE(a, makePipeline(source, "one", PixelFormat::bgra8Unorm, BlendState::premultipliedOver()));
}

}  // namespace
}  // namespace zorvik::gpu

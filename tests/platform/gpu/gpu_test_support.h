#pragma once

// Helpers of the GPU tests: one-pass renders on the shared device and pixel access.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik::gpu::testing {

// A vertex entry point drawing the full-target triangle, for fragment-only test shaders.
inline const char* kFullTargetVertex = R"(
VARYING vec2 uv;
#ifdef ZORVIK_VERTEX
void fullTargetVertex() {
    gl_Position = fullTargetPosition(gl_VertexID);
    uv = fullTargetUV(gl_VertexID);
}
#endif
)";

inline std::shared_ptr<Texture> makeTarget(PixelFormat format, int width, int height, int slices = 1) {
    TextureDescriptor descriptor;
    descriptor.type = slices > 1 ? TextureType::texture2DArray : TextureType::texture2D;
    descriptor.format = format;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.arrayLength = slices;
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    return sharedDevice()->makeTexture(descriptor);
}

inline std::shared_ptr<const RenderPipeline> makePipeline(const std::string& source, const std::string& fragment,
                                                          PixelFormat format, BlendState blend = {},
                                                          const std::string& vertex = "fullTargetVertex") {
    auto device = sharedDevice();
    RenderPipelineDescriptor descriptor;
    descriptor.library = device->makeLibrary(source);
    descriptor.vertexFunction = vertex;
    descriptor.fragmentFunction = fragment;
    descriptor.colorFormat = format;
    descriptor.blend = blend;
    return device->makeRenderPipeline(descriptor);
}

// Encodes one pass into `target` (cleared to transparent), lets `encode` bind and draw (by
// default one full-target triangle), commits and waits.
inline std::shared_ptr<CommandBuffer> renderPass(
    const std::shared_ptr<Texture>& target, const std::shared_ptr<const RenderPipeline>& pipeline,
    const std::function<void(RenderCommandEncoder&)>& encode = {}, LoadAction load = LoadAction::clear) {
    auto commands = sharedDevice()->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.target = target;
    pass.loadAction = load;
    RenderCommandEncoder* encoder = commands->makeRenderCommandEncoder(pass);
    EXPECT_NE(encoder, nullptr);
    if (!encoder) return commands;
    encoder->setRenderPipeline(pipeline);
    if (encode)
        encode(*encoder);
    else
        encoder->draw(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    return commands;
}

struct RGBA8 {
    std::uint8_t r, g, b, a;
    friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

inline void PrintTo(const RGBA8& p, std::ostream* os) {
    *os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// Pixel (x, y) of an RGBA8 or BGRA8 texture's bytes, as r, g, b, a.
inline RGBA8 pixelAt(const std::vector<std::uint8_t>& bytes, int width, int x, int y, bool bgra) {
    const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                            static_cast<std::size_t>(x)) * 4;
    return bgra ? RGBA8{p[2], p[1], p[0], p[3]} : RGBA8{p[0], p[1], p[2], p[3]};
}

inline std::vector<float> halfsToFloats(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned h = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        const unsigned sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
        float value;
        if (exponent == 0)
            value = static_cast<float>(mantissa) / 1024.0f / 16384.0f;
        else if (exponent == 31)
            value = mantissa ? NAN : INFINITY;
        else
            value = (1.0f + static_cast<float>(mantissa) / 1024.0f) * std::ldexp(1.0f, static_cast<int>(exponent) - 15);
        out[i] = sign ? -value : value;
    }
    return out;
}

inline std::uint16_t floatToHalf(float value) {
    // Exact for the test values used here (normal halves).
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    const std::uint32_t mantissa = (bits >> 13) & 0x3ff;
    if ((bits & 0x7fffffff) == 0) return static_cast<std::uint16_t>(sign);
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | mantissa);
}

}  // namespace zorvik::gpu::testing

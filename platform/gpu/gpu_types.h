#pragma once

// Plain values shared by the GPU layer's objects: pixel formats, descriptors and states. Nothing
// here names GL; the mapping to GL lives in device.cpp and command_buffer.cpp.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik::gpu {

// Texel layouts. The 8-bit formats are normalised; `bgra8Unorm` holds Cairo's ARGB32 bytes
// (B, G, R, A in memory) and is sampled and written as (r, g, b, a) like every other format.
enum class PixelFormat {
    bgra8Unorm,
    rgba8Unorm,
    rgba16Float,  // four IEEE half floats
    r8Unorm,
    r32Float,
    rg32Float,
};

std::size_t bytesPerPixel(PixelFormat format);
const char* pixelFormatName(PixelFormat format);

enum class TextureType { texture2D, texture2DArray };

// What a texture may be used for; a render pass refuses a target without `renderTarget`.
enum TextureUsage : unsigned {
    shaderRead = 1u << 0,
    renderTarget = 1u << 1,
};

struct TextureDescriptor {
    TextureType type = TextureType::texture2D;
    PixelFormat format = PixelFormat::bgra8Unorm;
    int width = 1;
    int height = 1;
    int arrayLength = 1;  // slices of a 2D-array texture; 1 for a 2D texture
    unsigned usage = shaderRead;
};

// A pixel rectangle of one slice, origin at the top-left texel (row 0 is the top row).
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class SamplerFilter { nearest, linear };

enum class SamplerAddress {
    clampToEdge,
    clampToZero,  // reads outside the texture are transparent black
    repeat,
};

// Coordinates are normalised in GLSL's texture(); a shader that reads in pixels uses the
// prelude's texturePixels() (see library.h) with the same sampler, and texelFetch() for exact
// texel reads without any filtering.
struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::linear;
    SamplerFilter magFilter = SamplerFilter::linear;
    SamplerAddress addressX = SamplerAddress::clampToEdge;
    SamplerAddress addressY = SamplerAddress::clampToEdge;

    static SamplerDescriptor make(SamplerFilter filter, SamplerAddress address) {
        return {filter, filter, address, address};
    }
    static SamplerDescriptor nearestClamp() { return make(SamplerFilter::nearest, SamplerAddress::clampToEdge); }
    static SamplerDescriptor linearClamp() { return make(SamplerFilter::linear, SamplerAddress::clampToEdge); }
    friend bool operator==(const SamplerDescriptor&, const SamplerDescriptor&) = default;
};

enum class BlendFactor {
    zero,
    one,
    sourceColor,
    oneMinusSourceColor,
    sourceAlpha,
    oneMinusSourceAlpha,
    destinationColor,
    oneMinusDestinationColor,
    destinationAlpha,
    oneMinusDestinationAlpha,
};

enum class BlendOperation { add, subtract, reverseSubtract, min, max };

// Blending of one colour attachment. Off by default: fragments replace the target.
struct BlendState {
    bool enabled = false;
    BlendFactor sourceRGB = BlendFactor::one;
    BlendFactor destinationRGB = BlendFactor::zero;
    BlendOperation operationRGB = BlendOperation::add;
    BlendFactor sourceAlpha = BlendFactor::one;
    BlendFactor destinationAlpha = BlendFactor::zero;
    BlendOperation operationAlpha = BlendOperation::add;

    static BlendState off() { return {}; }
    // Premultiplied "over": one, one minus source alpha, for colour and alpha.
    static BlendState premultipliedOver() {
        return {true, BlendFactor::one, BlendFactor::oneMinusSourceAlpha, BlendOperation::add,
                BlendFactor::one, BlendFactor::oneMinusSourceAlpha, BlendOperation::add};
    }
    // Sum of source and destination, clamped by the target's range ("plusL").
    static BlendState additive() {
        return {true, BlendFactor::one, BlendFactor::one, BlendOperation::add,
                BlendFactor::one, BlendFactor::one, BlendOperation::add};
    }
    // Multiply of premultiplied colour: S·D + D·(1 − Sa). Exact over an opaque destination (the
    // full formula's S·(1 − Da) term needs the destination's alpha, which blending cannot add).
    static BlendState multiply() {
        return {true, BlendFactor::destinationColor, BlendFactor::oneMinusSourceAlpha, BlendOperation::add,
                BlendFactor::one, BlendFactor::oneMinusSourceAlpha, BlendOperation::add};
    }
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

enum class LoadAction {
    load,      // keep what the target holds
    clear,     // fill with the pass's clear colour
    dontCare,  // the pass overwrites everything it needs; earlier contents are undefined
};

enum class StoreAction { store, dontCare };

enum class PrimitiveType { triangle, triangleStrip, line, lineStrip, point };

// A pair of clocks read at the same moment: host time and the GPU's timestamp counter, both in
// nanoseconds. GPU times of command buffers and counter samples are in the GPU's domain.
struct TimestampPair {
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t gpuNanoseconds = 0;
};

}  // namespace zorvik::gpu

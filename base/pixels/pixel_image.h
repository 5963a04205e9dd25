#pragma once

// The scalar pixel helpers of the CPU passes: BGRA8 premultiplied pixels in and out, the
// premultiplied OVER, and bilinear sampling with GL's conventions (texel centres at +0.5, the
// edge texel repeated beyond the edge, or the image tiled). They are the reference the vector
// forms in pixel_kernels-inl.h match bit for bit: the same float operations in the same order,
// no fused multiply-adds, integers where the result must be exact.
//
// Pixels are 32-bit words 0xAARRGGBB (bytes B, G, R, A in memory on little-endian machines).

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zorvik::pixels {

// A read-only view of an image: rows top first, `stride` elements apart, `channels` elements a
// texel (a BGRA8 view has one 32-bit element a texel).
template <typename T>
struct ImageView {
    const T* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    int channels = 1;

    bool empty() const { return !data || width <= 0 || height <= 0; }
    const T* texel(int x, int y) const { return data + y * stride + static_cast<std::ptrdiff_t>(x) * channels; }
};
using Bgra8View = ImageView<std::uint32_t>;
using FloatView = ImageView<float>;

// How coordinates outside the image read: the nearest edge texel, or the image tiled.
enum class Edge { clamp, repeat };

// Colour channels in 0…1, premultiplied like the pixels they come from.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

inline constexpr float inverse255 = 1.0f / 255.0f;

// Clamps to 0…1; NaN gives 0 (as the vector Min/Max of x86 do).
inline float clamp01(float x) {
    x = x > 0.0f ? x : 0.0f;
    return x < 1.0f ? x : 1.0f;
}

inline Rgba unpackBgra8(std::uint32_t p) {
    return {static_cast<float>((p >> 16) & 0xFF) * inverse255, static_cast<float>((p >> 8) & 0xFF) * inverse255,
            static_cast<float>(p & 0xFF) * inverse255, static_cast<float>(p >> 24) * inverse255};
}

// A channel in 0…1 as a byte the way GL stores a unorm8: clamped, times 255, rounded to
// nearest (ties to even).
inline std::uint32_t unorm8(float x) { return static_cast<std::uint32_t>(std::lrintf(clamp01(x) * 255.0f)); }

inline std::uint32_t packBgra8(const Rgba& c) {
    return unorm8(c.a) << 24 | unorm8(c.r) << 16 | unorm8(c.g) << 8 | unorm8(c.b);
}

// Premultiplied src OVER dst, per channel src + dst × (255 − src alpha) / 255 rounded exactly
// (the pixman rounding), saturating at 255 for pixels whose colour exceeds their alpha.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t k = 255 - (src >> 24);
    // Two channels at once, 16 bits apart; a sum over 255 carries into bit 8 of its half and
    // fills the channel with ones.
    const auto pair = [k](std::uint32_t s, std::uint32_t d) {
        const std::uint32_t t = d * k + 0x00800080u;
        const std::uint32_t sum = s + (((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu);
        const std::uint32_t overflow = (sum & 0x01000100u) >> 8;
        return (sum | ((overflow << 8) - overflow)) & 0x00FF00FFu;
    };
    return pair(src & 0x00FF00FFu, dst & 0x00FF00FFu) | pair((src >> 8) & 0x00FF00FFu, (dst >> 8) & 0x00FF00FFu) << 8;
}

namespace detail {

// The lower texel index and weight along one axis of n texels for a coordinate in texel units.
struct Tap {
    int i0, i1;
    float w;
};

inline Tap tap(float coordinate, int n, Edge edge) {
    float f = coordinate - 0.5f;
    f = f == f ? f : 0.0f;  // NaN reads as 0
    const float size = static_cast<float>(n);
    if (edge == Edge::repeat) {
        f = f - size * std::floor(f / size);
        f = f >= 0.0f ? f : 0.0f;
        f = f < size ? f : 0.0f;  // rounding can land on size itself
    } else {
        f = f > -1.0f ? f : -1.0f;
        f = f < size ? f : size;
    }
    const float lower = std::floor(f);
    const int i = static_cast<int>(lower);
    if (edge == Edge::repeat) return {i, i + 1 < n ? i + 1 : 0, f - lower};
    return {i < 0 ? 0 : i < n ? i : n - 1, i + 1 < 0 ? 0 : i + 1 < n ? i + 1 : n - 1, f - lower};
}

inline float lerp(float a, float b, float w) { return a + w * (b - a); }

}  // namespace detail

// One channel of a float image at (x, y) in texel units; 0 for an empty image.
inline float sampleBilinear(const FloatView& image, float x, float y, int channel, Edge edge) {
    if (image.empty()) return 0.0f;
    const detail::Tap u = detail::tap(x, image.width, edge), v = detail::tap(y, image.height, edge);
    const float top = detail::lerp(image.texel(u.i0, v.i0)[channel], image.texel(u.i1, v.i0)[channel], u.w);
    const float bottom = detail::lerp(image.texel(u.i0, v.i1)[channel], image.texel(u.i1, v.i1)[channel], u.w);
    return detail::lerp(top, bottom, v.w);
}

// A BGRA8 image at (x, y) in texel units, clamped to its edge; transparent for an empty image.
inline Rgba sampleBilinear(const Bgra8View& image, float x, float y) {
    if (image.empty()) return {};
    const detail::Tap u = detail::tap(x, image.width, Edge::clamp), v = detail::tap(y, image.height, Edge::clamp);
    const Rgba a = unpackBgra8(*image.texel(u.i0, v.i0)), b = unpackBgra8(*image.texel(u.i1, v.i0));
    const Rgba c = unpackBgra8(*image.texel(u.i0, v.i1)), d = unpackBgra8(*image.texel(u.i1, v.i1));
    const auto mix = [&](float Rgba::*channel) {
        return detail::lerp(detail::lerp(a.*channel, b.*channel, u.w), detail::lerp(c.*channel, d.*channel, u.w), v.w);
    };
    return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

// a + (b − a)·w/256 per channel of two BGRA8 pixels, rounded, for a weight w in 0…256: two
// channels per step, 16 bits apart, so no carry crosses between them.
inline std::uint32_t lerpPixels(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t wi = 256 - w;
    const auto pair = [&](std::uint32_t p, std::uint32_t q) {
        return (((p & 0x00FF00FFu) * wi + (q & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    };
    return pair(a, b) | pair(a >> 8, b >> 8) << 8;
}

// A BGRA8 image (not empty) read between texels as GL filters a unorm8 texture: sx, sy in 1/256
// texel from texel (0, 0)'s centre, the edge texel repeated beyond the edge, blended across then
// down, each step rounded to a byte. The integer form the warps and the water read with.
inline std::uint32_t sampleFixed(const Bgra8View& image, std::int32_t sx, std::int32_t sy) {
    const int x0 = sx >> 8, y0 = sy >> 8;  // floor: the shift of a negative is arithmetic
    const auto clampTo = [](int i, int n) { return i < 0 ? 0 : i < n ? i : n - 1; };
    const int xa = clampTo(x0, image.width), xb = clampTo(x0 + 1, image.width);
    const int ya = clampTo(y0, image.height), yb = clampTo(y0 + 1, image.height);
    const auto wx = static_cast<std::uint32_t>(sx & 255), wy = static_cast<std::uint32_t>(sy & 255);
    const std::uint32_t top = lerpPixels(*image.texel(xa, ya), *image.texel(xb, ya), wx);
    const std::uint32_t bottom = lerpPixels(*image.texel(xa, yb), *image.texel(xb, yb), wx);
    return lerpPixels(top, bottom, wy);
}

}  // namespace zorvik::pixels

#pragma once

// Helpers of the layer tests: headless renders on the shared device and pixel probes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/gl/layer_renderer.h"

namespace zorvik::layertest {

// A pixel as stored: premultiplied 8-bit components.
struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Pixel& p) {
        return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
    }
};

inline Pixel pixelAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;  // BGRA
    return {p[2], p[1], p[0], p[3]};
}

inline bool near(const Pixel& a, const Pixel& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

#define EXPECT_PIXEL(image, x, y, expected, tolerance)                                                    \
    EXPECT_PRED3(::zorvik::layertest::near, ::zorvik::layertest::pixelAt(*(image), (x), (y)), (expected), \
                 (tolerance))                                                                             \
        << "at (" << (x) << ", " << (y) << ")"

constexpr Pixel clear{0, 0, 0, 0};
constexpr Pixel red{255, 0, 0, 255};
constexpr Pixel green{0, 255, 0, 255};
constexpr Pixel blue{0, 0, 255, 255};
constexpr Pixel white{255, 255, 255, 255};
constexpr Pixel black{0, 0, 0, 255};

inline std::shared_ptr<gpu::Device> device() {
    return gpu::sharedDevice();
}

// A host layer the size of the target with a top-left origin below it, as scene code expects.
inline LayerRef makeHost(int width, int height) {
    auto host = Layer::make();
    host->setAnchorPoint({0, 0});
    host->setBounds({0, 0, double(width), double(height)});
    host->setGeometryFlipped(true);
    return host;
}

inline LayerRef solidLayer(const Rect& frame, const Color& color) {
    auto layer = Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

inline ImageRef render(const Layer& root, int width, int height, double time = 0,
                       ColorSpace output = ColorSpace::sRGB()) {
    LayerRenderer renderer(device(), width, height, output);
    renderer.render(root, time);
    return renderer.readImage();
}

// An sRGB image of premultiplied BGRA pixels given row by row as straight RGBA.
inline ImageRef makeImage(int width, int height, const std::vector<Pixel>& rgba,
                          ColorSpace space = ColorSpace::sRGB()) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const Pixel& p = rgba[i];
        bytes[4 * i + 0] = static_cast<std::uint8_t>(p.b * p.a / 255);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(p.g * p.a / 255);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(p.r * p.a / 255);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(p.a);
    }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.colorSpace = std::move(space);
    return Image::make(d, std::move(bytes));
}

// A keyframe track that repeats forever from time 0.
inline KeyframeAnimation repeatingTrack(const char* keyPath, std::vector<AnimationValue> values, double duration,
                                        CalculationMode mode = CalculationMode::linear) {
    KeyframeAnimation a;
    a.keyPath = keyPath;
    a.values = std::move(values);
    a.calculationMode = mode;
    a.duration = duration;
    a.repeatCount = KeyframeAnimation::forever;
    return a;
}

inline long long differingBytes(const Image& a, const Image& b) {
    long long count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (std::size_t x = 0; x < static_cast<std::size_t>(a.width()) * 4; ++x)
            count += a.row(y)[x] != b.row(y)[x];
    return count;
}

}  // namespace zorvik::layertest

#pragma once

// Helpers of the layer tests: headless renders on the shared device and pixel probes, and the
// fixture that runs a pixel test on both painters (GL through EGL, headless; CPU with pixman).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/cpu/target.h"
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

// The painters a pixel test runs on.
enum class PainterKind { gl, cpu };
inline const char* painterName(PainterKind kind) {
    return kind == PainterKind::gl ? "GL" : "CPU";
}

// Either painter's renderer behind one face. With several targets the frames go to each in turn,
// as into a window's buffers: the GL renderer's own textures, or pixel buffers the CPU renderer is
// handed frame by frame; readImage() reads the target the last drawn frame went to.
class TestRenderer {
public:
    TestRenderer(PainterKind kind, int width, int height, ColorSpace output = ColorSpace::sRGB()) {
        if (kind == PainterKind::gl) gl_ = std::make_unique<LayerRenderer>(device(), width, height, output);
        else cpu_ = std::make_unique<CpuLayerRenderer>(width, height, output);
    }
    void setTargetCount(int count) {
        if (gl_) return gl_->setTargetCount(count);
        buffers_.clear();
        if (count > 1)
            for (int i = 0; i < count; ++i) buffers_.emplace_back(cpu_->width(), cpu_->height());
    }
    FrameStats render(const Layer& root, double time) {
        if (gl_) return gl_->render(root, time);
        if (buffers_.empty()) return cpu_->render(root, time);
        auto frame = cpu_->prepare(root, time);
        if (!frame) {
            FrameStats unchanged;
            unchanged.layers = cpu_->lastFrame().layers;
            return unchanged;
        }
        last_ = next_;
        next_ = (next_ + 1) % static_cast<int>(buffers_.size());
        return cpu_->draw(*frame, buffers_[static_cast<std::size_t>(last_)].target());
    }
    ImageRef readImage() const {
        if (gl_) return gl_->readImage();
        if (buffers_.empty() || last_ < 0) return cpu_->readImage();
        return buffers_[static_cast<std::size_t>(last_)].image(cpu_->outputSpace());
    }
    void setDamageTracking(bool on) { gl_ ? gl_->setDamageTracking(on) : cpu_->setDamageTracking(on); }
    void setOpaqueCulling(bool on) { gl_ ? gl_->setOpaqueCulling(on) : cpu_->setOpaqueCulling(on); }
    void invalidate() { gl_ ? gl_->invalidate() : cpu_->invalidate(); }
    std::size_t offscreenByteCount() const { return gl_ ? gl_->offscreenByteCount() : cpu_->offscreenByteCount(); }
    // What the last drawn frame changed, top row first.
    std::vector<PixelRect> damageRectangles() const {
        if (cpu_) return cpu_->damageRectangles();
        std::vector<PixelRect> rects;
        for (const gpu::Region& r : gl_->damageRectangles()) rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
        return rects;
    }
    LayerRenderer* gl() { return gl_.get(); }
    CpuLayerRenderer* cpu() { return cpu_.get(); }

private:
    std::unique_ptr<LayerRenderer> gl_;
    std::unique_ptr<CpuLayerRenderer> cpu_;
    std::vector<CpuPixelBuffer> buffers_;
    int next_ = 0, last_ = -1;
};

// A pixel test of the layer walk, run on both painters: the same layers, the same expected pixels.
class PainterTest : public ::testing::TestWithParam<PainterKind> {
protected:
    PainterKind painter() const { return GetParam(); }
    ImageRef render(const Layer& root, int width, int height, double time = 0,
                    ColorSpace output = ColorSpace::sRGB()) const {
        TestRenderer renderer(GetParam(), width, height, std::move(output));
        renderer.render(root, time);
        return renderer.readImage();
    }
};

inline std::string painterTestName(const ::testing::TestParamInfo<PainterKind>& info) {
    return painterName(info.param);
}

// Declares a suite of pixel tests that runs each of its cases on both painters.
#define LAYER_PIXEL_SUITE(suite)                                        \
    class suite : public ::zorvik::layertest::PainterTest {};           \
    INSTANTIATE_TEST_SUITE_P(BothPainters, suite,                       \
                             ::testing::Values(::zorvik::layertest::PainterKind::gl,  \
                                               ::zorvik::layertest::PainterKind::cpu), \
                             ::zorvik::layertest::painterTestName)

// A case only one painter supports (what it checks is that painter's own: its caches, its pool,
// the buffers it is handed) is a plain test beside the suite, in a suite named for its painter
// (ContentsPixelsOnGl, DamagePixelsOnCpu, ...).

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

// Pixels where some channel differs by more than `tolerance`, and the largest difference.
struct Difference {
    long long pixels = 0;
    int most = 0;
};
inline Difference compare(const Image& a, const Image& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(int(a.row(y)[4 * x + c]) - int(b.row(y)[4 * x + c])));
            d.pixels += most > tolerance;
            d.most = std::max(d.most, most);
        }
    return d;
}

// Where two frames first differ, for a failure's message.
inline std::string firstDifference(const Image& a, const Image& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(pixelAt(a, x, y) == pixelAt(b, x, y))) {
                std::ostringstream text;
                text << "first at (" << x << ", " << y << "): " << pixelAt(a, x, y) << " against " << pixelAt(b, x, y);
                return text.str();
            }
    return "none";
}

}  // namespace zorvik::layertest

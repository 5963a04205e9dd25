#pragma once

// Scenes assembled in memory for the compositor's tests, and pixel access to its frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/dispatch.h"
#include "core/reference/scene_renderer.h"
#include "core/json/scene_node.h"
#include "core/package/loaded_scene.h"
#include "platform/graphics/png_encode.h"
#include "tests/helpers/pixel_difference.h"

namespace zorvik::test {

struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const RGBA& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Colours the pixel tests paint with and look for.
namespace palette {
inline constexpr RGBA kGrey{128, 128, 128, 255};
inline constexpr RGBA kRed{255, 0, 0, 255};
inline constexpr RGBA kGreen{0, 255, 0, 255};
inline constexpr RGBA kBlue{0, 0, 255, 255};
inline constexpr RGBA kWhite{255, 255, 255, 255};
inline constexpr RGBA kBlack{0, 0, 0, 255};
inline constexpr RGBA kClear{0, 0, 0, 0};
}  // namespace palette

// An opaque sRGB RGBA image whose pixel (x, y) is paint(x, y).
inline ImageRef paintedImage(int width, int height, const std::function<RGBA(int, int)>& paint) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::premultipliedLast;
    std::vector<std::uint8_t> bytes(d.bytesPerRow * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBA p = paint(x, y);
            std::uint8_t* px = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            px[0] = static_cast<std::uint8_t>(p.r);
            px[1] = static_cast<std::uint8_t>(p.g);
            px[2] = static_cast<std::uint8_t>(p.b);
            px[3] = static_cast<std::uint8_t>(p.a);
        }
    return Image::make(d, std::move(bytes));
}

inline ImageRef solidImage(int width, int height, RGBA colour) {
    return paintedImage(width, height, [=](int, int) { return colour; });
}

// A checkerboard of `cell`-pixel squares, black and white, opaque.
inline ImageRef checkerImage(int width, int height, int cell) {
    return paintedImage(width, height, [=](int x, int y) {
        const int v = ((x / cell + y / cell) % 2) ? 255 : 0;
        return RGBA{v, v, v, 255};
    });
}

// Pixel (x, y) of an RGBA (premultiplied-last) or BGRA (premultiplied-first) image.
inline RGBA pixel(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 4;
    if (image.pixelFormat() == PixelFormat::bgra8) return {p[2], p[1], p[0], p[3]};
    return {p[0], p[1], p[2], p[3]};
}

// Pixel (x, y) of a context's own memory (Cairo's B, G, R, A), rows top first.
inline RGBA pixel(const BitmapContext& context, int x, int y) {
    const std::uint8_t* p = context.data() + static_cast<std::size_t>(y) * context.bytesPerRow() +
                            static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

inline void expectNear(RGBA actual, RGBA expected, int tolerance, const std::string& where) {
    EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << where << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << where << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << where << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.a - expected.a), tolerance) << where << ": " << actual << " vs " << expected;
}

// A normalised region node as the manifests write it.
inline nlohmann::json box(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// A version-1 scene of the given master, scene node (JSON) and optional desktop node.
inline std::shared_ptr<LoadedScene> sceneWith(ImageRef master, const std::string& sceneJSON,
                                              const char* desktopJSON = nullptr, ImageMap extra = {},
                                              SceneNode signature = {}, ImageRef foreground = nullptr) {
    SceneManifest manifest;
    manifest.schemaVersion = 1;
    manifest.product = "zorvik";
    manifest.id = "compositor";
    manifest.background = "master.png";
    manifest.scene = SceneNode::decode(sceneJSON);
    if (desktopJSON) manifest.desktop = SceneNode::decode(desktopJSON);
    ImageMap images = std::move(extra);
    if (master) {
        manifest.assets["master.png"] = SceneAsset{std::string(64, 'a'), 10, master->width(), master->height()};
        images.emplace("master.png", master);
    }
    return LoadedScene::make(std::move(manifest), std::move(images), nullptr, std::move(signature),
                             std::move(foreground));
}

// A canvas flipped to a top-left origin, as render() makes it.
inline std::unique_ptr<BitmapContext> flippedCanvas(int width, int height, double scale = 1) {
    auto context = std::make_unique<BitmapContext>(width * static_cast<int>(scale), height * static_cast<int>(scale),
                                                   BitmapLayout::rgbaPremultipliedLast);
    context->translate(0, height * scale);
    context->scale(scale, -scale);
    return context;
}

// A flipped canvas of size × size points filled with an opaque colour.
inline std::unique_ptr<BitmapContext> filledCanvas(int size, RGBA colour) {
    auto canvas = flippedCanvas(size, size);
    canvas->setFillColor({colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1});
    canvas->fillRect({0, 0, double(size), double(size)});
    return canvas;
}

// Writes a frame for a person to look at when ZORVIK_FRAMES_DIR names a folder.
inline void keepFrame(const Image& image, const std::string& name) {
    const char* dir = std::getenv("ZORVIK_FRAMES_DIR");
    if (!dir) return;
    const Bytes png = encodePNG(image);
    std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

inline void keepFrame(const BitmapContext& canvas, const std::string& name) { keepFrame(*canvas.makeImage(), name); }

// The GPU device belongs to the main thread; the test's thread is it.
class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }
    void TearDown() override { MainQueue::shared().runPending(); }
};

}  // namespace zorvik::test

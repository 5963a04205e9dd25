#pragma once

// Water-type zones built by hand on the shared device: a scene whose artwork fills a small view
// at scale 1 (one point per pixel and per dp), a still with a distinct colour in every pixel, and
// a frame rendered synchronously and read back as BGRA bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/motion_error.h"
#include "core/zones/v2_flow.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik::testing {

// A still whose pixel (x, y) is (red x·7, green y·5, blue (x·3 + y·11)), all mod 256, opaque;
// every pixel of a small still is told apart from its neighbours.
inline ImageRef patternStill(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 3 + y * 11);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>(x * 7);
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// A still of one grey with optional black squares of side 3 centred at the marks.
inline ImageRef flatStill(int width, int height, std::uint8_t grey, const std::vector<std::pair<int, int>>& marks = {}) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, grey);
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    for (auto [mx, my] : marks)
        for (int y = my - 1; y <= my + 1; ++y)
            for (int x = mx - 1; x <= mx + 1; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

struct WaterScene {
    V2ZoneScene scene;
    std::map<std::string, Bytes> flowData;
    std::map<std::string, ImageRef> images;
    ImageRef still;
    V2ZoneCaches caches;

    explicit WaterScene(int width = 64, int height = 48, std::string theme = "theme-a") {
        scene.themeId = std::move(theme);
        scene.isV2 = true;
        scene.loop = 12;
        scene.period = 12;
        scene.viewSize = {static_cast<double>(width), static_cast<double>(height)};
        scene.artwork = {0, 0, static_cast<double>(width), static_cast<double>(height)};
        scene.pointsPerDp = 1;
        scene.backgroundWidth = width;
        const Rect a = scene.artwork;
        scene.regionRect = [a](const SceneNode& r) {
            const double l = r.number("left", 0), t = r.number("top", 0);
            return Rect{a.x + l * a.width, a.y + t * a.height, (r.number("right", 0) - l) * a.width,
                        (r.number("bottom", 0) - t) * a.height};
        };
        scene.flowData = &flowData;
        scene.image = [this](const std::string& key) -> ImageRef {
            const auto found = images.find(key);
            return found == images.end() ? nullptr : found->second;
        };
        still = patternStill(width, height);
    }

    // Gives the zone id a 64 × 64 flow field (zone nodes name it with "flow": {"size": 64}).
    void addFlow(const std::string& id, std::uint32_t seed = 3) { flowData[id] = V2Flow::flowField(64, seed); }

    V2ZoneRef build(const std::string& json, bool shared = false, double scale = 1) {
        const SceneNode node = SceneNode::decode(json);
        const std::string id = node.member("id").isString() ? node.member("id").stringValue() : "water";
        if (!flowData.count(id)) addFlow(id);
        return build(node, shared, scale);
    }

    V2ZoneRef build(const SceneNode& node, bool shared = false, double scale = 1) {
        V2ZoneInputs in;
        in.scene = &scene;
        in.still = still;
        in.stillIdentity = "still-" + std::to_string(still->id());
        in.spec = &node;
        in.resources = shared ? &caches : nullptr;
        in.scale = scale;
        return V2Zone::initSpec(in);
    }
};

// Renders one frame of the zone at t and returns its BGRA bytes.
inline std::vector<std::uint8_t> renderFrame(const V2Zone& zone, double t, const V2Zone::MotionOverrides& overrides = {}) {
    auto device = sharedMetalDevice();
    auto target = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                       static_cast<int>(zone.pixelSize.width), static_cast<int>(zone.pixelSize.height), 1,
                                       gpu::shaderRead | gpu::renderTarget});
    auto commands = device->makeCommandBuffer();
    EXPECT_TRUE(zone.encode(*commands, target, overrides, t, nullptr, 0));
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    return target->readBytes();
}

// The background the zone stands on, as BGRA bytes of its own size, from the still.
inline std::vector<std::uint8_t> stillUnder(const V2Zone& zone, const Image& still) {
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    still.row(y + static_cast<int>(zone.pixelRect.y))[(x + static_cast<int>(zone.pixelRect.x)) * 4 + c];
    return out;
}

inline int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

inline std::vector<float> floats(const std::shared_ptr<gpu::Buffer>& buffer) {
    const auto* f = static_cast<const float*>(buffer->contents());
    return {f, f + buffer->length() / sizeof(float)};
}

// The constant rows: c(zone, 3, 'w') is c3.w.
inline float constant(const V2Zone& zone, int row, int lane) { return floats(zone.constants)[static_cast<std::size_t>(4 * row + lane)]; }

inline const std::uint8_t* pixelAt(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    return &frame[(static_cast<std::size_t>(y) * width + x) * 4];
}

}  // namespace zorvik::testing

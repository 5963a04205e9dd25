#pragma once

// Water-type zones built by hand, for the zone tests and benchmarks: a scene whose artwork fills
// a view at scale 1 (one point per pixel and per dp), flow fields by zone id, mask images by
// name, and a still with a distinct colour in every pixel.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/zones/water/v2_flow.h"
#include "core/zones/v2_zone.h"

namespace zorvik::test {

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

struct WaterScene {
    V2ZoneScene scene;
    std::map<std::string, Bytes> flowData;
    std::map<std::string, ImageRef> images;
    ImageRef still;
    V2ZoneCaches caches;
    std::shared_ptr<gpu::Surface> backdrop;  // the artwork layer's surface of the still, or none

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
        in.backdrop = backdrop;
        in.spec = &node;
        in.resources = shared ? &caches : nullptr;
        in.scale = scale;
        return V2Zone::initSpec(in);
    }
};

}  // namespace zorvik::test

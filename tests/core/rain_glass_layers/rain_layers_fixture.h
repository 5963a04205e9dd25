#pragma once

// A small rain glass for the layer, pass and zone tests: 200 × 120 dp shown at one point per dp
// from the view's origin, two panes, a 12-second loop, so a test can walk whole periods.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/layertree/v2_rain_glass_layers.h"
#include "core/simulations/v2_rain_glass.h"
#include "platform/layers/layer.h"

namespace zorvik::test {

inline constexpr double kGlassWidth = 200;
inline constexpr double kGlassHeight = 120;
inline constexpr double kGlassPeriod = 12;

inline nlohmann::json rainSpec(int beads = 160, int runners = 6, std::uint64_t seed = 7) {
    using nlohmann::json;
    return {{"panes",
             {{{"left", 0.05}, {"top", 0.1}, {"right", 0.45}, {"bottom", 0.9}},
              {{"left", 0.55}, {"top", 0.1}, {"right", 0.95}, {"bottom", 0.9}}}},
            {"light", {{"u", 0.5}, {"v", 0}}},
            {"seed", seed},
            {"beads", beads},
            {"beadSeconds", 4},
            {"runners", runners},
            {"runnerSeconds", 6},
            {"trailSeconds", 1},
            {"speedDp", {{"min", 30}, {"max", 80}}}};
}

// Beads of one or two radius steps: an atlas of 96 to 192 cells, for tests about something else.
inline nlohmann::json fewBeadSizes(nlohmann::json spec) {
    spec["beadRadiusDp"] = {{"min", 1.2}, {"max", 1.3}};
    return spec;
}

inline std::shared_ptr<const V2RainGlass> rainModel(const nlohmann::json& spec = rainSpec(),
                                                    double referenceWidth = kGlassWidth) {
    return std::make_shared<const V2RainGlass>(SceneNode::decode(spec.dump()), referenceWidth,
                                               kGlassHeight * referenceWidth / kGlassWidth, kGlassPeriod);
}

// The glass's layers under a host of the view's size in pixels (top-left origin).
struct RainScene {
    LayerRef host;
    std::unique_ptr<V2RainGlass::Layers> layers;

    RainScene(std::shared_ptr<const V2RainGlass> model, bool beadsAsLayers, double scale = 2,
              Rect artwork = {0, 0, kGlassWidth, kGlassHeight}, double density = 1)
        : host(Layer::make()) {
        // The view in backing pixels: one point is `scale` pixels of the renderer's target.
        host->setAnchorPoint({0, 0});
        host->setBounds({0, 0, kGlassWidth * scale, kGlassHeight * scale});
        host->setGeometryFlipped(true);
        host->setSublayerTransform(Transform3D::scale(scale, scale));
        layers = std::make_unique<V2RainGlass::Layers>(std::move(model), *host, nullptr, beadsAsLayers, artwork,
                                                       density, scale);
    }
    void update(bool forced, double t) {
        layers->updateRunners(forced, t);
        layers->updateBeads(forced, t);
    }
};

}  // namespace zorvik::test

#pragma once

// The offline renderer: single frames of a theme at any scene time without a layer tree on
// screen. A theme without field zones is composed on the CPU: its still picture, every GPU zone
// rendered alone and drawn at its place, and on request the reference renderer's scene modules on
// top. A theme with a field zone is handed whole to a headless production renderer. It lives
// with the scene modules because it draws them. Main thread only; GPU waits block the caller.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/zones/v2_zone.h"
#include "platform/graphics/image.h"

namespace zorvik {

class SceneRenderer;

class V2OfflineRenderer {
public:
    // Builds the zones of the theme at width × height points × scale. Throws MotionError invalid
    // unless both pixel sides lie in 1...16384, and the first error of the still picture, a zone,
    // a swimmer pass or the production renderer.
    V2OfflineRenderer(std::shared_ptr<const DesktopTheme> theme, const std::filesystem::path& flowURL,
                      bool localWaterLight, double width, double height, double scale);
    ~V2OfflineRenderer();
    V2OfflineRenderer(const V2OfflineRenderer&) = delete;
    V2OfflineRenderer& operator=(const V2OfflineRenderer&) = delete;

    // One frame at scene time t. A sway scale multiplies every sway zone's amplitude, a drift
    // scale every drift zone's largest displacement (none: the zone's own motion); modules adds
    // the CPU scene modules. With a field zone: the production renderer's still at t, the other
    // arguments unused. Throws "nonfinite time", a zone image's error, an error a module drawer
    // recorded in this frame, MotionError exportFailed for a bitmap that cannot be made.
    ImageRef frame(double t, std::optional<double> swayScale, std::optional<double> driftScale, bool drawModules);

    const std::vector<V2ZoneRef>& zones() const { return zones_; }
    const ImageRef& background() const { return background_; }
    Rect artwork() const { return artwork_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    SceneRenderer& reference() { return *reference_; }
    bool localWaterLight() const { return localWaterLight_; }
    V2ProductionRenderer* productionFields() const { return productionFields_.get(); }

private:
    ImageRef composed(double t, std::optional<double> swayScale, std::optional<double> driftScale, bool drawModules);

    std::shared_ptr<const DesktopTheme> theme_;
    V2SceneResources swimmerResources_;  // shared by the swimmer zones, which keep textures from it
    std::vector<V2ZoneRef> zones_;
    ImageRef background_;
    Rect artwork_;
    Size size_;
    double scale_ = 1;
    std::unique_ptr<SceneRenderer> reference_;
    bool localWaterLight_ = false;
    std::unique_ptr<V2ProductionRenderer> productionFields_;
};

}  // namespace zorvik

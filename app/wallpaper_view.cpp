#include "app/wallpaper_view.h"

#include <algorithm>

#include "app/v2_zone_display_driver.h"
#include "base/dispatch.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/desktop/render_bound.h"
#include "platform/layers/transform3d.h"

namespace zorvik {

std::shared_ptr<WallpaperView> WallpaperView::make(desktop::Screen screen, std::string displayID,
                                                   std::string themeID, std::shared_ptr<V2LayerTree> tree, bool fit,
                                                   std::shared_ptr<const Backend> backend) {
    return std::shared_ptr<WallpaperView>(new WallpaperView(std::move(screen), std::move(displayID), std::move(themeID),
                                                            std::move(tree), fit, std::move(backend)));
}

WallpaperView::WallpaperView(desktop::Screen screen, std::string displayID, std::string themeID,
                             std::shared_ptr<V2LayerTree> tree, bool fit, std::shared_ptr<const Backend> backend)
    : screen_(std::move(screen)), displayID_(std::move(displayID)), themeID_(std::move(themeID)),
      tree_(std::move(tree)), fit_(fit), backend_(std::move(backend)), overlayScale_(desktop::renderScaleOf(screen_)) {
    layer_ = Layer::make();
    layer_->setName("wallpaperView");
    layer_->setAnchorPoint({0, 0});
    layer_->setPosition({0, 0});
    // The pixels drawn: the display's own, or fewer for one larger than Zorvik draws.
    const Size pixels = desktop::renderPixelsOf(screen_);
    layer_->setBounds({0, 0, pixels.width, pixels.height});
    layer_->setGeometryFlipped(true);
    layer_->setBackgroundColor(LayerColor::sRGB(0, 0, 0));
    layer_->setOpaque(true);
    // The tree is laid out in points; the window has pixels.
    if (overlayScale_ != 1) layer_->setSublayerTransform(Transform3D::scale(overlayScale_, overlayScale_));
}

WallpaperView::~WallpaperView() { V2ZoneDisplayDriver::shared().detach(this); }

void WallpaperView::startDriving(float fps, double time) {
    const auto& rate12 = V2Diagnostics::rate12();
    for (const auto& zone : tree_->zones()) {
        double rate = fps;
        // The switch names kinds (and "light", the water zones that only flicker).
        const V2WaterSurface* water = V2WaterSurface::of(*zone);
        const bool capped = rate12.count(zone->mode) || (rate12.count("light") && water && water->lightOnly);
        if (capped) rate = std::min<double>(fps, 12);
        zone->setFrameRate(rate, tree_->gridFPS());
        zone->resetCadence();
    }
    // The per-tick writers move no faster than the playback asks (half as often on battery).
    tree_->setWriterRate(fps);
    tree_->resume(time);
    // A tree without zones still moves when its effects are written per tick on the grid, so it
    // is attached for those too; only a tree with nothing per tick stays off the driver.
    const bool perTick = tree_->gridFPS() > 0 || tree_->needsTicks();
    if (tree_->paused() || (tree_->zones().empty() && !perTick)) return;
    float attachRate = fps;
    if (tree_->gridFPS() <= 0)
        for (const auto& zone : tree_->zones()) attachRate = std::min(attachRate, static_cast<float>(zone->fps));
    V2ZoneDisplayDriver::shared().attach(shared_from_this(), attachRate);
}

void WallpaperView::stopDriving() {
    V2ZoneDisplayDriver::shared().detach(this);
    for (const auto& zone : tree_->zones()) ++zone->generation;
    tree_->pause();
}

void WallpaperView::presentedFrame() {
    if (firstFrame) return;
    firstFrame = true;
    // Never inside the caller's transaction or loop.
    std::weak_ptr<WallpaperView> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto view = weak.lock())
            if (view->frameReady) view->frameReady();
    });
}

nlohmann::ordered_json WallpaperView::diagnostics() const {
    nlohmann::ordered_json out;
    const Rect artwork = tree_->artwork();
    const double scale = overlayScale_;
    out["display"] = displayID_;
    out["theme"] = themeID_;
    out["engine"] = "v2-ca-region-metal";
    const bool cpu = compositesOnCpu();
    out["renderer"] = backend_->label();
    out["fit"] = fit_;
    out["points"] = {screen_.frame.width, screen_.frame.height};
    out["backing"] = {screen_.frame.width * scale, screen_.frame.height * scale};
    out["overlayScale"] = overlayScale_;
    out["sceneTime"] = tree_->sceneTime().time;
    out["running"] = !tree_->paused();
    out["displayLink"] = V2ZoneDisplayDriver::shared().displayLink(this) != nullptr;
    out["firstFrame"] = firstFrame;
    out["occluded"] = occluded;
    out["enginePaused"] = enginePaused;
    out["epoch"] = tree_->epoch();
    out["particles"] = tree_->particleCount();
    out["sprites"] = tree_->spriteCount();
    out["artworkRect"] = {artwork.x, artwork.y, artwork.width, artwork.height};
    out["zonesVisible"] = !tree_->metalContainer()->isHidden();
    out["coreAnimation"] = tree_->diagnosticsSummary();
    nlohmann::ordered_json zones = nlohmann::ordered_json::array();
    for (const auto& zone : tree_->zones()) {
        auto entry = zone->diagnostics();
        // On the CPU backend: the zone's own CPU pass, or its GL pass read back.
        if (cpu)
            entry["cpuPath"] = zone->surfaces && zone->surfaces->isInMemory()
                                   ? V2FrameBatch::pathName(*zone)
                                   : v2CpuPathName(V2CpuPasses::pathFor(zone->mode));  // before its first frame
        zones.push_back(std::move(entry));
    }
    out["metal"] = tree_->water() ? tree_->water()->diagnostics() : nlohmann::ordered_json::object();
    out["zones"] = zones;
    out["frameRates"] = V2ZoneDisplayDriver::shared().frameRates(*this);
    return out;
}

}  // namespace zorvik

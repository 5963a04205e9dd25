#pragma once

// One display's living wallpaper: owns the display's layer tree, hosts its root in a layer the
// window's compositor draws, starts and stops the tree's clock and its zones, attaches itself to
// the display driver, and reports its first presented frame. Policy (when to play, pause or
// rebuild) lives in the controller; the view only carries it out. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/v2_driven_view.h"
#include "platform/desktop/screen.h"
#include "platform/layers/backend.h"
#include "platform/layers/layer.h"

namespace zorvik {

class WallpaperView : public V2DrivenView, public std::enable_shared_from_this<WallpaperView> {
public:
    // `backend`: the one the view's window composites on and its tree's zones were built for.
    static std::shared_ptr<WallpaperView> make(desktop::Screen screen, std::string displayID, std::string themeID,
                                               std::shared_ptr<V2LayerTree> tree, bool fit,
                                               std::shared_ptr<const Backend> backend);
    ~WallpaperView() override;  // leaves the driver
    WallpaperView(const WallpaperView&) = delete;
    WallpaperView& operator=(const WallpaperView&) = delete;

    const desktop::Screen& screen() const { return screen_; }
    const std::string& displayID() const { return displayID_; }
    const std::string& themeID() const { return themeID_; }
    const std::shared_ptr<V2LayerTree>& tree() const override { return tree_; }
    double screenRefreshRate() const override { return screen_.refreshRate; }
    // Where the backend draws in memory, so does the view's window.
    bool compositesOnCpu() const override { return backend_->drawsInMemory(); }
    bool fit() const { return fit_; }
    double overlayScale() const { return overlayScale_; }
    // The layer the window shows: window pixels, top-left origin, black, the tree's root inside
    // it scaled from points to pixels.
    const LayerRef& layer() const { return layer_; }

    bool firstFrame = false;
    bool occluded = false;
    bool enginePaused = false;
    std::function<void()> frameReady;
    std::function<void(const std::string& message)> errorHandler;
    std::function<void()> metricsChanged;

    // Starts the tree's clock at `time` (host seconds) and its zones at `fps`, and attaches the
    // view to the driver when the tree has anything that moves per tick.
    void startDriving(float fps, double time);
    // Detaches, makes the zones' frames in flight obsolete and pauses the tree.
    void stopDriving();
    // The first-frame mark: `frameReady` runs once, later, from the main queue.
    void presentedFrame() override;
    nlohmann::ordered_json diagnostics() const;

private:
    WallpaperView(desktop::Screen screen, std::string displayID, std::string themeID,
                  std::shared_ptr<V2LayerTree> tree, bool fit, std::shared_ptr<const Backend> backend);

    desktop::Screen screen_;
    std::string displayID_;
    std::string themeID_;
    std::shared_ptr<V2LayerTree> tree_;
    bool fit_ = false;
    std::shared_ptr<const Backend> backend_;
    double overlayScale_ = 1;
    LayerRef layer_;
};

}  // namespace zorvik

// Playback policy: whether the views play, at which rate, and which state the controller shows.
// The system's sleep, session, power and heat signals are not observed yet; their flags stay
// false, so playback runs at 30 frames per second unless the user pauses.

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "core/base/host_time.h"
#include "core/layertree/v2_layer_tree.h"

namespace zorvik {

bool WallpaperController::isSystemPaused() const { return asleep || displayAsleep || inactive; }

float WallpaperController::preferredFrameRate() { return 30; }

void WallpaperController::updatePlayback() {
    if (selected_ && state_ != "failed" && !views_.empty()) {
        const double t0 = referenceSceneTime();
        const double now = hostTime();
        const bool paused = userPaused_ || isSystemPaused();
        for (const auto& view : views_) {
            view->stopDriving();
            for (const auto& zone : view->tree()->zones()) ++zone->generation;
            view->tree()->pause(t0);
            view->tree()->setStaticMode(false);
            if (!paused && !view->occluded) view->startDriving(preferredFrameRate(), now);
        }
        if (paused && !asleep && !displayAsleep && !inactive) {
            std::vector<std::shared_ptr<V2DrivenView>> driven(views_.begin(), views_.end());
            V2ZoneDisplayDriver::shared().renderBatch(driven, true, hostTime());
        }
        state_ = userPaused_ ? "pausedByUser" : isSystemPaused() ? "pausedByPolicy" : applied_ ? "playing" : "loading";
    }
    rebuildStatusMenu();
}

}  // namespace zorvik

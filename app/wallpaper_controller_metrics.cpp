// The controller's side of the metrics file: its values at the moment of writing.

#include <chrono>

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "base/file_queue.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"

namespace zorvik {

namespace {

nlohmann::json plain(const nlohmann::ordered_json& ordered) {
    // The file sorts its keys anyway; the providers keep theirs in reading order.
    return nlohmann::json::parse(ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

MetricsSnapshot WallpaperController::metricsSnapshot() {
    MetricsSnapshot out;
    out.timestamp = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    out.state = state_;
    out.selected = selected_.value_or("");
    out.applied = applied_.value_or("");
    out.error = failure_.value_or("");
    out.userPaused = userPaused_;
    out.policyPaused = isSystemPaused();
    out.fps = preferredFrameRate();
    out.onBattery = isOnBattery();
    out.overlayScale = overlayScale_;
    out.fit = fit_;
    out.ablation = ablation_;
    out.usesFocusCrop = usesFocusCrop_;
    out.settings = settings_->diagnostics();
    out.zoneDisplayDriver = plain(V2ZoneDisplayDriver::shared().diagnostics());
    for (const auto& view : views_) {
        out.displays.push_back(plain(view->diagnostics()));
        nlohmann::json rates = plain(V2ZoneDisplayDriver::shared().frameRates(*view));
        rates["display"] = view->displayID();
        out.frameRates.push_back(std::move(rates));
    }
    for (const auto& window : windows_)
        out.windows.push_back({{"number", window->window()},
                               {"level", window->desktopWindow().level()},
                               {"ignoresMouseEvents", window->desktopWindow().ignoresMouseEvents()},
                               {"canBecomeKey", false}});
    out.sleep = asleep;
    out.displaySleep = displayAsleep;
    out.inactive = inactive;
    out.resources = resources().diagnostics();
    out.diagnostics = plain(V2Diagnostics::snapshot());
    out.writes = plain(V2WriteCounters::report());
    return out;
}

void WallpaperController::writeMetrics() {
    // The values are taken now; encoding them and the write flushed to disk happen on the file
    // queue, in the order they were taken, so the file ends with the latest.
    dispatchFileWork([file = metricsFile(), snapshot = metricsSnapshot()] { zorvik::writeMetrics(file, snapshot); });
}

}  // namespace zorvik

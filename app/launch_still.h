#pragma once

// What a launch shows first: each display's still, read straight from the package of the theme it
// is about to play (packageStill), in surfaces of a desktop layer on a connection of its own and
// from a thread of its own. Neither Qt's start, nor the rendering device, nor the loading of the theme
// then keeps the desktop black. The controller retires it once its own desktop windows are on
// screen; they show the loaded theme's still as their background from the moment they are mapped,
// so the hand-over shows nothing in between. Its X windows are of the class "zorvik-launch-still",
// not "zorvik-desktop": they are no playing theme's.

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvik {

namespace desktop {
class DesktopLayer;
class DesktopSurface;
}  // namespace desktop

class LaunchStill {
public:
    // What the saved settings say each display plays.
    struct Choice {
        std::string theme;                                  // the selected theme
        std::map<std::string, std::string> themeByDisplay;  // by display key, where a display has its own
    };
    // A theme's package, or none when it has none this early (asked on the still's thread).
    using PackageFinder = std::function<std::optional<std::filesystem::path>(const std::string& themeID)>;

    // Opens the still's own desktop layer, on the still's thread; none when the session has none.
    using LayerOpener = std::function<std::unique_ptr<desktop::DesktopLayer>()>;

    // Starts at once and returns; the windows appear when the stills are drawn. A display whose
    // theme has no package, or whose still cannot be drawn, keeps what it shows.
    static std::unique_ptr<LaunchStill> show(Choice choice, PackageFinder packageURL, LayerOpener openLayer);
    // Waits for the thread (nothing more is shown once this has begun), then takes the windows away.
    ~LaunchStill();
    // Ready once the stills are on screen, or once nothing more will be shown. Work that would
    // compete with them for the processor (the theme's own loading decodes the same master) waits
    // for it.
    std::shared_future<void> shown() const { return shown_; }
    LaunchStill(const LaunchStill&) = delete;
    LaunchStill& operator=(const LaunchStill&) = delete;

private:
    LaunchStill() = default;
    void run(const Choice& choice, const PackageFinder& packageURL, const LayerOpener& openLayer);

    std::atomic<bool> retiring_{false};
    // The still's own layer and its surfaces, touched by one thread at a time.
    std::unique_ptr<desktop::DesktopLayer> layer_;
    std::vector<std::unique_ptr<desktop::DesktopSurface>> windows_;
    std::promise<void> done_;
    std::shared_future<void> shown_ = done_.get_future().share();
    std::thread thread_;
};

}  // namespace zorvik

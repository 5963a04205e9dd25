#include "app/launch_still.h"

#include <cstdio>

#include "app/wallpaper_window.h"
#include "base/display_text.h"
#include "base/error.h"
#include "core/layertree/package_still.h"
#include "platform/desktop/desktop_layer.h"
#include "platform/desktop/render_bound.h"

namespace zorvik {

std::unique_ptr<LaunchStill> LaunchStill::show(Choice choice, PackageFinder packageURL, LayerOpener openLayer) {
    std::unique_ptr<LaunchStill> still(new LaunchStill());
    still->thread_ = std::thread([self = still.get(), choice = std::move(choice), packageURL = std::move(packageURL),
                                  openLayer = std::move(openLayer)] {
        try {
            self->run(choice, packageURL, openLayer);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zorvik: no early still: %s\n",
                         displayText(error.what(), kDisplayLineMaxCharacters).c_str());
        }
        self->done_.set_value();
    });
    return still;
}

LaunchStill::~LaunchStill() {
    retiring_ = true;
    if (thread_.joinable()) thread_.join();
    windows_.clear();
    if (!layer_) return;
    // Gone from the session before anyone looks at the window stack again.
    layer_->sync();
    layer_.reset();
}

void LaunchStill::run(const Choice& choice, const PackageFinder& packageURL, const LayerOpener& openLayer) {
    layer_ = openLayer ? openLayer() : nullptr;
    if (!layer_) return;
    std::map<std::string, ImageRef> stills;  // one still per theme and display size
    for (const auto& screen : layer_->screens()) {
        if (retiring_) return;
        const auto own = choice.themeByDisplay.find(screen.displayKey);
        std::string themeID = own == choice.themeByDisplay.end() ? choice.theme : own->second;
        auto package = packageURL(themeID);
        if (!package && themeID != choice.theme) package = packageURL(themeID = choice.theme);
        if (!package) continue;
        // At the scale the application draws the display at.
        const double scale = desktop::renderScaleOf(screen);
        const std::string key = package->string() + ":" + std::to_string(screen.frame.width) + "x" +
                                std::to_string(screen.frame.height) + "@" + std::to_string(scale);
        try {
            auto& still = stills[key];
            if (!still)
                still = packageStill(*package, screen.frame.width, screen.frame.height, scale);
            if (retiring_) return;
            desktop::DesktopLayer::SurfaceOptions options;
            options.title = WallpaperWindow::titleFor(themeID, screen);
            options.still = still;
            options.role = "zorvik-launch-still";
            // Shown before the process has chosen its backend, and never drawn into: a window
            // for no GL device.
            windows_.push_back(layer_->makeSurface(screen, options, gpu::RenderBackend::cpu));
        } catch (const std::exception& error) {
            // Only an early picture: the theme itself says what is wrong once it loads.
            std::fprintf(stderr, "zorvik: no early still for %s: %s\n", displayText(themeID).c_str(),
                         displayText(error.what(), kDisplayLineMaxCharacters).c_str());
        }
    }
}

}  // namespace zorvik

#include "app/launch_still.h"

#include <X11/Xlib.h>

#include <cstdio>

#include "app/wallpaper_window.h"
#include "base/error.h"
#include "core/layertree/package_still.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/screens.h"

namespace zorvik {

std::unique_ptr<LaunchStill> LaunchStill::show(Choice choice, PackageFinder packageURL) {
    std::unique_ptr<LaunchStill> still(new LaunchStill());
    still->thread_ = std::thread([self = still.get(), choice = std::move(choice), packageURL = std::move(packageURL)] {
        try {
            self->run(choice, packageURL);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zorvik: no early still: %s\n", error.what());
        }
        self->done_.set_value();
    });
    return still;
}

LaunchStill::~LaunchStill() {
    retiring_ = true;
    if (thread_.joinable()) thread_.join();
    windows_.clear();
    if (!display_) return;
    // Gone from the server before anyone looks at the window stack again.
    XSync(static_cast<Display*>(display_), False);
    XCloseDisplay(static_cast<Display*>(display_));
}

void LaunchStill::run(const Choice& choice, const PackageFinder& packageURL) {
    auto* display = XOpenDisplay(nullptr);
    if (!display) return;
    display_ = display;
    std::map<std::string, ImageRef> stills;  // one still per theme and display size
    for (const auto& screen : desktop::activeScreens(display)) {
        if (retiring_) return;
        const auto own = choice.themeByDisplay.find(screen.displayKey);
        std::string themeID = own == choice.themeByDisplay.end() ? choice.theme : own->second;
        auto package = packageURL(themeID);
        if (!package && themeID != choice.theme) package = packageURL(themeID = choice.theme);
        if (!package) continue;
        const std::string key = package->string() + ":" + std::to_string(screen.frame.width) + "x" +
                                std::to_string(screen.frame.height) + "@" + std::to_string(screen.backingScaleFactor);
        try {
            auto& still = stills[key];
            if (!still)
                still = packageStill(*package, screen.frame.width, screen.frame.height, screen.backingScaleFactor);
            if (retiring_) return;
            windows_.push_back(std::make_unique<desktop::DesktopWindow>(display, 0, screen.pixelFrame,
                                                                        WallpaperWindow::titleFor(themeID, screen),
                                                                        still.get(), "zorvik-launch-still"));
        } catch (const std::exception& error) {
            // Only an early picture: the theme itself says what is wrong once it loads.
            std::fprintf(stderr, "zorvik: no early still for %s: %s\n", themeID.c_str(), error.what());
        }
    }
}

}  // namespace zorvik

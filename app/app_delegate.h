#pragma once

// The application's delegate: creates the one controller when launching has finished and stops
// it when the application terminates. The toolkit's entry point calls these in order.

#include <memory>

#include "app/wallpaper_controller.h"

namespace zorvik {

class AppDelegate {
public:
    AppDelegate(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop);
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    const std::shared_ptr<WallpaperController>& controller() const { return controller_; }

private:
    std::shared_ptr<ThemeSource> themes_;
    ApplicationShell* shell_;
    DesktopEnvironment desktop_;
    std::shared_ptr<WallpaperController> controller_;
};

}  // namespace zorvik

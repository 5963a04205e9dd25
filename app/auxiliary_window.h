#pragma once

// A window the controller owns but cannot build: the windows are the toolkit's, the controller
// is not. The application hands one in per window; the menus show it and the periodic tick asks
// whether it can be seen, since measuring resource use while a window draws would blame its
// frames on the wallpaper.

namespace zorvik {

class WallpaperController;

class AuxiliaryWindow {
public:
    virtual ~AuxiliaryWindow() = default;
    // Builds the window on the first call; shows, raises and activates it on every call.
    virtual void show(WallpaperController& controller) = 0;
    // On screen: shown and not minimised.
    virtual bool isVisible() const = 0;
};

}  // namespace zorvik

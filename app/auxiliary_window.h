#pragma once

// A window the controller owns but cannot build: the windows are the toolkit's, the controller
// is not. The application hands one in per window; the menus show it and the periodic tick asks
// whether it can be seen, since measuring resource use while a window draws would blame its
// frames on the wallpaper.

#include <functional>

namespace zorvik {

class WallpaperController;

class AuxiliaryWindow {
public:
    virtual ~AuxiliaryWindow() = default;
    // Builds the window on the first call; shows, raises and activates it on every call.
    virtual void show(WallpaperController& controller) = 0;
    // On screen: shown and not minimised.
    virtual bool isVisible() const = 0;
    // Asked after a show: runs `done` once, true as soon as the window is on screen, false when
    // it cannot get there (it could not be built, or was hidden or closed first). A window that
    // cannot tell answers whether it is visible now.
    virtual void whenShown(std::function<void(bool)> done) { done(isVisible()); }
};

// The welcome window adds two roads of its own: the launch decision needs to know that the
// window really reached the screen before it marks the first launch as greeted, and a link
// handled while it is open closes it without ending onboarding through it.
class WelcomeWindow : public AuxiliaryWindow {
public:
    using AuxiliaryWindow::show;
    // Like show; `presented` runs once, when the window has drawn its first frame on screen, and
    // never when the window cannot be built.
    virtual void show(WallpaperController& controller, std::function<void()> presented) = 0;
    // Closes an open window without running its finish action.
    virtual void dismiss() = 0;
};

}  // namespace zorvik

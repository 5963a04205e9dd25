#pragma once

// The desktop window of one display: the desktop layer's surface covering the screen and the
// compositor that draws its content view into the surface's present target, with the host the
// rendering backend it is given makes for that target. It shows the theme's
// still from the moment it appears, before the first living frame. It never takes focus or input
// (see DesktopLayer). Main thread only.

#include <memory>
#include <string>

#include "app/wallpaper_view.h"
#include "app/window_compositor.h"
#include "platform/desktop/desktop_layer.h"
#include "platform/layers/backend.h"

namespace zorvik {

class WallpaperWindow {
public:
    // Opens the surface for `screen` on the layer (throws when it cannot), showing `still`
    // (screen pixels) until the first frame, when given. The layer outlives the window.
    WallpaperWindow(desktop::DesktopLayer& layer, std::shared_ptr<const Backend> backend,
                    const desktop::Screen& screen, const std::string& title, const ImageRef& still = nullptr);
    ~WallpaperWindow();  // closes
    WallpaperWindow(const WallpaperWindow&) = delete;
    WallpaperWindow& operator=(const WallpaperWindow&) = delete;

    // The window title for a display showing a theme: "Zorvik — <theme> — <display name>".
    static std::string titleFor(const std::string& themeID, const desktop::Screen& screen);

    void setContentView(std::shared_ptr<WallpaperView> view);
    // Where the backend shares compositions: shows the frames `leader`'s compositor draws (a
    // window of the same size whose view shows the same picture) in place of its own, so the
    // picture is composited once; null: its own frames again. Elsewhere nothing changes.
    void showFramesOf(const WallpaperWindow* leader);
    bool showsFramesOf(const WallpaperWindow& leader) const;
    // Whether it can show `leader`'s frames: the backend shares compositions between their hosts,
    // whose targets have one size (a compositor may configure a surface at another size than its
    // output's).
    bool canShowFramesOf(const WallpaperWindow& leader) const;
    const std::shared_ptr<WallpaperView>& contentView() const { return view_; }
    WindowCompositor& compositor() { return *compositor_; }
    desktop::DesktopSurface& desktopWindow() const { return *surface_; }
    unsigned long window() const { return surface_->id(); }

private:
    std::shared_ptr<const Backend> backend_;
    std::unique_ptr<desktop::DesktopSurface> surface_;
    std::shared_ptr<FrameHost> host_;  // the compositor's
    std::shared_ptr<WindowCompositor> compositor_;
    std::shared_ptr<WallpaperView> view_;
};

}  // namespace zorvik

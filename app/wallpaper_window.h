#pragma once

// The desktop window of one display: the desktop layer's surface covering the screen and the
// compositor that draws its content view into the surface's present target, on the rendering
// backend it is given: the GL compositor's frames presented through the shared GPU device, or
// the CPU compositor drawing straight into the surface's buffers in memory. It shows the theme's
// still from the moment it appears, before the first living frame. It never takes focus or input
// (see DesktopLayer). Main thread only.

#include <memory>
#include <string>

#include "app/wallpaper_view.h"
#include "app/window_compositor.h"
#include "platform/desktop/desktop_layer.h"
#include "platform/gpu/render_backend.h"

namespace zorvik {

class CpuWindowHost;

class WallpaperWindow {
public:
    // Opens the surface for `screen` on the layer (throws when it cannot), showing `still`
    // (screen pixels) until the first frame, when given. On the GL backend it presents through
    // the shared device; on the CPU backend it never opens it. The layer outlives the window.
    WallpaperWindow(desktop::DesktopLayer& layer, gpu::RenderBackend backend, const desktop::Screen& screen,
                    const std::string& title, const ImageRef& still = nullptr);
    ~WallpaperWindow();  // closes
    WallpaperWindow(const WallpaperWindow&) = delete;
    WallpaperWindow& operator=(const WallpaperWindow&) = delete;

    // The window title for a display showing a theme: "Zorvik — <theme> — <display name>".
    static std::string titleFor(const std::string& themeID, const desktop::Screen& screen);

    void setContentView(std::shared_ptr<WallpaperView> view);
    // On the CPU backend: shows the frames `leader`'s compositor draws (a window of the same size
    // whose view shows the same picture) in place of its own, so the picture is composited once;
    // null: its own frames again. On GL nothing changes.
    void showFramesOf(const WallpaperWindow* leader);
    bool showsFramesOf(const WallpaperWindow& leader) const;
    // Whether it can show `leader`'s frames: both on the CPU backend, with targets of one size
    // (a compositor may configure a surface at another size than its output's).
    bool canShowFramesOf(const WallpaperWindow& leader) const;
    const std::shared_ptr<WallpaperView>& contentView() const { return view_; }
    WindowCompositor& compositor() { return *compositor_; }
    desktop::DesktopSurface& desktopWindow() const { return *surface_; }
    unsigned long window() const { return surface_->id(); }

private:
    std::unique_ptr<desktop::DesktopSurface> surface_;
    std::shared_ptr<WindowCompositor> compositor_;
    std::shared_ptr<CpuWindowHost> cpuHost_;  // the compositor's host on the CPU backend
    std::shared_ptr<WallpaperView> view_;
};

}  // namespace zorvik

#pragma once

// The desktop window of one display: an X window at the desktop level covering the screen and
// the compositor that draws its content view into it, on the rendering backend it is given: a GPU
// surface presenting the GL compositor's frames, or the window's MIT-SHM images that the CPU
// compositor draws into. It shows the theme's still from the moment it appears, before the first
// living frame. It never takes focus or input (see DesktopWindow). Main thread only.

#include <memory>
#include <string>

#include "app/wallpaper_view.h"
#include "app/window_compositor.h"
#include "platform/desktop/desktop_window.h"
#include "platform/gpu/render_backend.h"

namespace zorvik {

class CpuWindowHost;

class WallpaperWindow {
public:
    // Opens the window on the display of the shared GPU device (throws when it cannot), showing
    // `still` (window pixels) until the first frame, when given. On the GL backend it presents
    // through the shared device; on the CPU backend it never opens it.
    WallpaperWindow(void* x11Display, gpu::RenderBackend backend, const desktop::Screen& screen,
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
    const std::shared_ptr<WallpaperView>& contentView() const { return view_; }
    WindowCompositor& compositor() { return *compositor_; }
    const desktop::DesktopWindow& desktopWindow() const { return *window_; }
    unsigned long window() const { return window_->window(); }

private:
    std::unique_ptr<desktop::DesktopWindow> window_;
    std::shared_ptr<WindowCompositor> compositor_;
    std::shared_ptr<CpuWindowHost> cpuHost_;  // the compositor's host on the CPU backend
    std::shared_ptr<WallpaperView> view_;
};

}  // namespace zorvik

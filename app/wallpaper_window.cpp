#include "app/wallpaper_window.h"

#include "platform/gpu/device.h"
#include "platform/gpu/window_surface.h"

namespace zorvik {

WallpaperWindow::WallpaperWindow(void* x11Display, const desktop::Screen& screen, const std::string& title) {
    const auto device = gpu::sharedDevice();
    window_ = std::make_unique<desktop::DesktopWindow>(x11Display, device->windowVisualID(), screen.pixelFrame, title);
    auto surface = device->makeWindowSurface(window_->window());
    surface->setSwapInterval(0);  // pacing is ours; a swap never waits for a blank
    compositor_ = WindowCompositor::make(device, std::move(surface));
}

WallpaperWindow::~WallpaperWindow() {
    // The compositor (and its surface) goes before the X window it presents into.
    compositor_.reset();
    window_.reset();
}

std::string WallpaperWindow::titleFor(const std::string& themeID, const desktop::Screen& screen) {
    return "Zorvik \u2014 " + themeID + " \u2014 " + screen.localizedName;
}

void WallpaperWindow::setContentView(std::shared_ptr<WallpaperView> view) {
    view_ = std::move(view);
    compositor_->setRoot(view_ ? view_->layer() : nullptr);
}

}  // namespace zorvik

#include "app/wallpaper_window.h"

#include "platform/desktop/shm_window_target.h"
#include "platform/gpu/device.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/cpu/window_host.h"

namespace zorvik {

WallpaperWindow::WallpaperWindow(void* x11Display, gpu::RenderBackend backend, const desktop::Screen& screen,
                                 const std::string& title, const ImageRef& still) {
    if (backend == gpu::RenderBackend::cpu) {
        // The default visual: the images the compositor draws into are put into it as they are.
        window_ = std::make_unique<desktop::DesktopWindow>(x11Display, 0, screen.pixelFrame, title, still.get());
        auto target = std::make_unique<desktop::ShmWindowTarget>(x11Display, window_->window());
        cpuHost_ = CpuWindowHost::make(std::move(target));
        compositor_ = WindowCompositor::make(cpuHost_);
        return;
    }
    const auto device = gpu::sharedDevice();
    window_ = std::make_unique<desktop::DesktopWindow>(x11Display, device->windowVisualID(), screen.pixelFrame, title,
                                                       still.get());
    auto surface = device->makeWindowSurface(window_->window());
    surface->setSwapInterval(0);  // pacing is ours; a swap never waits for a blank
    compositor_ = WindowCompositor::make(device, std::move(surface));
}

WallpaperWindow::~WallpaperWindow() {
    // The compositor (and its surface) goes before the X window it presents into; a leader's
    // frames stop reaching it first.
    compositor_.reset();
    cpuHost_.reset();
    window_.reset();
}

std::string WallpaperWindow::titleFor(const std::string& themeID, const desktop::Screen& screen) {
    return "Zorvik \u2014 " + themeID + " \u2014 " + screen.localizedName;
}

void WallpaperWindow::showFramesOf(const WallpaperWindow* leader) {
    if (cpuHost_) cpuHost_->follow(leader ? leader->cpuHost_ : nullptr);
}

bool WallpaperWindow::showsFramesOf(const WallpaperWindow& leader) const {
    return cpuHost_ && cpuHost_->leader() == leader.cpuHost_;
}

void WallpaperWindow::setContentView(std::shared_ptr<WallpaperView> view) {
    view_ = std::move(view);
    compositor_->setRoot(view_ ? view_->layer() : nullptr);
}

}  // namespace zorvik

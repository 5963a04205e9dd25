#include "app/wallpaper_window.h"

#include "platform/gpu/device.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/gl/window_host.h"

namespace zorvik {

WallpaperWindow::WallpaperWindow(desktop::DesktopLayer& layer, gpu::RenderBackend backend,
                                 const desktop::Screen& screen, const std::string& title, const ImageRef& still) {
    desktop::DesktopLayer::SurfaceOptions options;
    options.title = title;
    options.still = still;
    surface_ = layer.makeSurface(screen, options, backend);
    auto target = surface_->makeTarget(backend);
    if (backend == gpu::RenderBackend::cpu) {
        cpuHost_ = CpuWindowHost::make(std::move(target));
        compositor_ = WindowCompositor::make(cpuHost_);
    } else {
        compositor_ = WindowCompositor::make(GlWindowHost::make(gpu::sharedDevice(), std::move(target)));
    }
    // An exposed surface lost its pixels: the next frame repaints all of them.
    surface_->onExposed = [compositor = std::weak_ptr<WindowCompositor>(compositor_)] {
        if (const auto shown = compositor.lock()) shown->invalidate();
    };
}

WallpaperWindow::~WallpaperWindow() {
    // The compositor (and its target) goes before the surface it presents into; a leader's
    // frames stop reaching it first.
    compositor_.reset();
    cpuHost_.reset();
    surface_.reset();
}

std::string WallpaperWindow::titleFor(const std::string& themeID, const desktop::Screen& screen) {
    return "Zorvik \u2014 " + themeID + " \u2014 " + screen.localizedName;
}

void WallpaperWindow::showFramesOf(const WallpaperWindow* leader) {
    if (cpuHost_) cpuHost_->follow(leader ? leader->cpuHost_ : nullptr);
}

bool WallpaperWindow::canShowFramesOf(const WallpaperWindow& leader) const {
    return cpuHost_ && leader.cpuHost_ && cpuHost_->width() == leader.cpuHost_->width() &&
           cpuHost_->height() == leader.cpuHost_->height();
}

bool WallpaperWindow::showsFramesOf(const WallpaperWindow& leader) const {
    return cpuHost_ && cpuHost_->leader() == leader.cpuHost_;
}

void WallpaperWindow::setContentView(std::shared_ptr<WallpaperView> view) {
    view_ = std::move(view);
    compositor_->setRoot(view_ ? view_->layer() : nullptr);
}

}  // namespace zorvik

#include "app/wallpaper_window.h"

namespace zorvik {

WallpaperWindow::WallpaperWindow(desktop::DesktopLayer& layer, std::shared_ptr<const Backend> backend,
                                 const desktop::Screen& screen, const std::string& title, const ImageRef& still)
    : backend_(std::move(backend)) {
    desktop::DesktopLayer::SurfaceOptions options;
    options.title = title;
    options.still = still;
    surface_ = layer.makeSurface(screen, options, backend_->kind());
    host_ = backend_->makeWindowHost(surface_->makeTarget(backend_->kind()));
    compositor_ = WindowCompositor::make(host_);
    // An exposed surface lost its pixels: the next frame repaints all of them.
    surface_->onExposed = [compositor = std::weak_ptr<WindowCompositor>(compositor_)] {
        if (const auto shown = compositor.lock()) shown->invalidate();
    };
}

WallpaperWindow::~WallpaperWindow() {
    // The compositor (and its target) goes before the surface it presents into; a leader's
    // frames stop reaching it first.
    compositor_.reset();
    host_.reset();
    surface_.reset();
}

std::string WallpaperWindow::titleFor(const std::string& themeID, const desktop::Screen& screen) {
    return "Zorvik \u2014 " + themeID + " \u2014 " + screen.localizedName;
}

void WallpaperWindow::showFramesOf(const WallpaperWindow* leader) {
    backend_->showFramesOf(*host_, leader ? leader->host_.get() : nullptr);
}

bool WallpaperWindow::canShowFramesOf(const WallpaperWindow& leader) const {
    return backend_->canShowFramesOf(*host_, *leader.host_);
}

bool WallpaperWindow::showsFramesOf(const WallpaperWindow& leader) const {
    return backend_->showsFramesOf(*host_, *leader.host_);
}

void WallpaperWindow::setContentView(std::shared_ptr<WallpaperView> view) {
    view_ = std::move(view);
    compositor_->setRoot(view_ ? view_->layer() : nullptr);
}

}  // namespace zorvik

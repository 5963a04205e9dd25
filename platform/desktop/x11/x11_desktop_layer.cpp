#include "platform/desktop/x11/x11_desktop_layer.h"

#include <X11/Xlib.h>

#include <stdexcept>

#include "base/dispatch.h"
#include "platform/desktop/render_bound.h"
#include "platform/desktop/x11/desktop_window.h"
#include "platform/desktop/x11/occlusion.h"
#include "platform/desktop/x11/screens.h"
#include "platform/desktop/x11/shm_window_target.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/gl/window_target.h"

namespace zorvik::desktop {

class X11DesktopSurface : public DesktopSurface {
public:
    X11DesktopSurface(X11DesktopLayer& layer, const Screen& screen, const DesktopLayer::SurfaceOptions& options,
                      gpu::RenderBackend backend)
        : layer_(layer), stillOnly_(exceedsRenderBound(screen)) {
        // The CPU backend puts its images into the default visual as they are; GL presents into
        // the device's visual.
        const unsigned long visual = backend == gpu::RenderBackend::cpu ? 0 : gpu::sharedDevice()->windowVisualID();
        // A window shows its frames at its own pixels: one larger than Zorvik draws shows the
        // still alone, stretched over it.
        window_ = std::make_unique<DesktopWindow>(layer.display(), visual, screen.pixelFrame, options.title,
                                                  options.still.get(), options.role, stillOnly_);
        if (stillOnly_) tellRenderBound(screen.monitorName, screen.pixelFrame.size(), renderPixelsOf(screen), false);
    }
    ~X11DesktopSurface() override {
        *self_ = nullptr;
        layer_.forget(this);
    }

    unsigned long id() const override { return window_->window(); }
    const Rect& pixelFrame() const override { return window_->pixelFrame(); }
    const std::string& title() const override { return window_->title(); }
    bool ignoresMouseEvents() const override { return window_->ignoresMouseEvents(); }
    bool isViewable() const override { return window_->isViewable(); }
    bool reportsUncoverWithoutFrames() const override { return true; }  // the window stack says

    bool showsStillOnly() const override { return stillOnly_; }
    // Nobody sees the frames of a surface that shows its still alone.
    void reportCovered(bool covered) {
        if (onCovered) onCovered(covered || stillOnly_);
    }
    // The same once its owner has had the chance to listen, from the main queue (the surface may
    // be made on another thread, as the launch's still is).
    void reportCoveredSoon(bool covered) {
        dispatchMain([weak = std::weak_ptr<X11DesktopSurface*>(self_), covered] {
            if (const auto self = weak.lock(); self && *self) (*self)->reportCovered(covered);
        });
    }

    std::unique_ptr<PresentTarget> makeTarget(gpu::RenderBackend backend) override {
        if (stillOnly_) return unseenTarget(backend);
        if (backend == gpu::RenderBackend::cpu) return std::make_unique<ShmWindowTarget>(layer_.display(), id());
        const auto device = gpu::sharedDevice();
        auto surface = device->makeWindowSurface(id());
        surface->setSwapInterval(0);  // pacing is ours; a swap never waits for a blank
        // The read-back, put and wait for the X server of a shared-memory present happen on the
        // device's helper thread, and a frame is drawn into one texture while the other is
        // presented.
        surface->setPresentsOffThread(true);
        return std::make_unique<GlWindowTarget>(device, std::move(surface), 2);
    }

private:
    X11DesktopLayer& layer_;
    bool stillOnly_;
    std::unique_ptr<DesktopWindow> window_;
    std::shared_ptr<X11DesktopSurface*> self_ = std::make_shared<X11DesktopSurface*>(this);
};

X11DesktopLayer::X11DesktopLayer(void* x11Display, XConnection* connection, std::string name)
    : display_(x11Display), connection_(connection), name_(std::move(name)) {
    if (!display_) throw std::invalid_argument("X11 desktop layer: no display");
    if (!connection_) return;
    // The connection may outlive the layer (and another layer may take its exposures over): the
    // handler holds the surfaces weakly.
    connection_->onExpose = [weak = std::weak_ptr<std::set<X11DesktopSurface*>>(surfaces_)](unsigned long window) {
        if (const auto surfaces = weak.lock())
            for (X11DesktopSurface* surface : *surfaces)
                if (surface->id() == window && surface->onExposed) surface->onExposed();
    };
    occlusion_ = std::make_unique<OcclusionTracker>(*connection_);
    occlusion_->watched = [this] {
        std::vector<unsigned long> ids;
        for (X11DesktopSurface* surface : *surfaces_) ids.push_back(surface->id());
        return ids;
    };
    occlusion_->onChange = [this](unsigned long window, bool occluded) {
        for (X11DesktopSurface* surface : *surfaces_)
            if (surface->id() == window) surface->reportCovered(occluded);
    };
}

X11DesktopLayer::X11DesktopLayer(XConnection& connection, std::string name)
    : X11DesktopLayer(connection.display(), &connection, std::move(name)) {}

std::unique_ptr<X11DesktopLayer> X11DesktopLayer::open(std::string name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto layer = std::make_unique<X11DesktopLayer>(display, nullptr, std::move(name));
    layer->ownsDisplay_ = true;
    return layer;
}

X11DesktopLayer::~X11DesktopLayer() {
    occlusion_.reset();
    if (ownsDisplay_) XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<Screen> X11DesktopLayer::screens() {
    return activeScreens(display_);
}

std::unique_ptr<DesktopSurface> X11DesktopLayer::makeSurface(const Screen& screen, const SurfaceOptions& options,
                                                             gpu::RenderBackend backend) {
    auto surface = std::make_unique<X11DesktopSurface>(*this, screen, options, backend);
    surfaces_->insert(surface.get());
    if (surface->showsStillOnly()) surface->reportCoveredSoon(true);
    return surface;
}

void X11DesktopLayer::forget(X11DesktopSurface* surface) {
    surfaces_->erase(surface);
}

int X11DesktopLayer::fd() const {
    return connection_ ? connection_->fd() : -1;
}

void X11DesktopLayer::processEvents() {
    if (connection_) connection_->processEvents();
}

void X11DesktopLayer::sync() {
    XSync(static_cast<Display*>(display_), False);
}

}  // namespace zorvik::desktop

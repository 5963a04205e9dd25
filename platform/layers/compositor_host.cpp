#include "platform/layers/compositor_host.h"

#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/transaction.h"

namespace zorvik {

namespace {

std::vector<PixelRect> pixelRects(const std::vector<gpu::Region>& regions) {
    std::vector<PixelRect> rects;
    for (const gpu::Region& r : regions) rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    return rects;
}

}  // namespace

std::shared_ptr<CompositorHost> CompositorHost::make(std::shared_ptr<gpu::Device> device, int width, int height,
                                                     ColorSpace outputSpace) {
    auto renderer = std::make_unique<LayerRenderer>(std::move(device), width, height, std::move(outputSpace));
    std::shared_ptr<CompositorHost> host(new CompositorHost(std::move(renderer), nullptr));
    host->listen();
    return host;
}

std::shared_ptr<CompositorHost> CompositorHost::make(std::shared_ptr<gpu::Device> device, SurfaceRef target) {
    auto renderer = std::make_unique<LayerRenderer>(std::move(device), std::move(target));
    std::shared_ptr<CompositorHost> host(new CompositorHost(std::move(renderer), nullptr));
    host->listen();
    return host;
}

std::shared_ptr<CompositorHost> CompositorHost::make(std::shared_ptr<gpu::Device> device,
                                                     std::shared_ptr<gpu::WindowSurface> window,
                                                     ColorSpace outputSpace) {
    if (!window) throw std::invalid_argument("Compositor host: no window");
    auto renderer = std::make_unique<LayerRenderer>(std::move(device), window->width(), window->height(),
                                                    std::move(outputSpace));
    std::shared_ptr<CompositorHost> host(new CompositorHost(std::move(renderer), std::move(window)));
    host->listen();
    return host;
}

CompositorHost::CompositorHost(std::unique_ptr<LayerRenderer> renderer, std::shared_ptr<gpu::WindowSurface> window)
    : renderer_(std::move(renderer)), window_(std::move(window)) {
    // The renderer goes with the host, and its handler is not called once the renderer is gone.
    renderer_->onPresentCompleted = [this](const std::vector<gpu::Region>& damage) {
        if (onPresented) onPresented(pixelRects(damage));
        // A frame that found its target still being presented can be drawn now.
        if (onReady && needsFrame(hostTime())) onReady();
    };
}

CompositorHost::~CompositorHost() {
    Transaction::removeCommitObserver(observer_);
    // The window goes after its host: no present may still be on its way into it.
    if (window_) renderer_->waitForPresents();
}

void CompositorHost::listen() {
    std::weak_ptr<CompositorHost> weak = weak_from_this();
    observer_ = Transaction::addCommitObserver([weak] {
        if (auto host = weak.lock()) host->setNeedsDisplay();
    });
}

void CompositorHost::setRoot(LayerRef root) {
    pacing_.setRoot(std::move(root));
    setNeedsDisplay();
}

void CompositorHost::setNeedsDisplay() {
    pacing_.setNeedsDisplay();
    if (ticksOnCommit_) postTick();
}

void CompositorHost::invalidate() {
    renderer_->invalidate();
    setNeedsDisplay();
}

bool CompositorHost::canDrawNow() const {
    return !window_ || renderer_->nextTargetFree();
}

void CompositorHost::postTick() {
    if (tickPosted_) return;
    tickPosted_ = true;
    std::weak_ptr<CompositorHost> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto host = weak.lock()) {
            host->tickPosted_ = false;
            host->tick(hostTime());
        }
    });
}

FrameStats CompositorHost::tick(double time) {
    if (!needsFrame(time)) return {};
    pacing_.drawing();
    const FrameStats stats = renderer_->render(*pacing_.root(), time);
    pacing_.drawn(time);
    if (stats.drew) {
        ++framesDrawn_;
        if (window_) {
            renderer_->present(window_);
        } else if (onPresented) {
            onPresented(pixelRects(renderer_->damageRectangles()));
        }
    }
    return stats;
}

}  // namespace zorvik

#include "platform/layers/gl/window_host.h"

#include <stdexcept>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/layers/gl/texture_target.h"
#include "platform/layers/gl/window_target.h"
#include "platform/layers/transaction.h"

namespace zorvik {

namespace {

std::vector<PixelRect> pixelRects(const std::vector<gpu::Region>& regions) {
    std::vector<PixelRect> rects;
    for (const gpu::Region& r : regions) rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    return rects;
}

}  // namespace

std::shared_ptr<GlWindowHost> GlWindowHost::make(std::shared_ptr<gpu::Device> device, int width, int height,
                                                 ColorSpace outputSpace) {
    auto target = std::make_unique<GlTextureTarget>(device, width, height);
    return make(std::move(device), std::move(target), std::move(outputSpace));
}

std::shared_ptr<GlWindowHost> GlWindowHost::make(std::shared_ptr<gpu::Device> device, SurfaceRef target) {
    if (!target) throw std::invalid_argument("Compositor host: no surface");
    ColorSpace space = target->colorSpace();
    return make(std::move(device), std::make_unique<GlTextureTarget>(std::move(target)), std::move(space));
}

std::shared_ptr<GlWindowHost> GlWindowHost::make(std::shared_ptr<gpu::Device> device,
                                                 std::shared_ptr<gpu::WindowSurface> window, ColorSpace outputSpace) {
    if (!window) throw std::invalid_argument("Compositor host: no window");
    auto target = std::make_unique<GlWindowTarget>(device, std::move(window));
    return make(std::move(device), std::move(target), std::move(outputSpace));
}

std::shared_ptr<GlWindowHost> GlWindowHost::make(std::shared_ptr<gpu::Device> device,
                                                 std::unique_ptr<PresentTarget> target, ColorSpace outputSpace) {
    if (!target) throw std::invalid_argument("Compositor host: no target");
    std::shared_ptr<GlWindowHost> host(new GlWindowHost(std::move(device), std::move(target), std::move(outputSpace)));
    host->listen();
    return host;
}

GlWindowHost::GlWindowHost(std::shared_ptr<gpu::Device> device, std::unique_ptr<PresentTarget> target,
                           ColorSpace outputSpace)
    : target_(std::move(target)),
      renderer_(std::make_unique<LayerRenderer>(std::move(device), *target_, std::move(outputSpace))) {
    // The target goes with the host, and calls nothing once it is gone.
    target_->onPresented = [this](const std::vector<PixelRect>& rects) {
        if (onPresented) onPresented(rects);
        // A frame that found its buffer still being presented can be drawn now. A present that
        // reached the target while it was made held no frame back.
        if (!presenting_ && onReady && needsFrame(hostTime())) onReady();
    };
}

GlWindowHost::~GlWindowHost() {
    Transaction::removeCommitObserver(observer_);
}

void GlWindowHost::listen() {
    std::weak_ptr<GlWindowHost> weak = weak_from_this();
    observer_ = Transaction::addCommitObserver([weak] {
        if (auto host = weak.lock()) host->setNeedsDisplay();
    });
}

void GlWindowHost::setRoot(LayerRef root) {
    pacing_.setRoot(std::move(root));
    setNeedsDisplay();
}

void GlWindowHost::setNeedsDisplay() {
    pacing_.setNeedsDisplay();
    if (ticksOnCommit_) postTick();
}

void GlWindowHost::invalidate() {
    renderer_->invalidate();
    setNeedsDisplay();
}

bool GlWindowHost::canDrawNow() const {
    return target_->nextBufferFree();
}

void GlWindowHost::postTick() {
    if (tickPosted_) return;
    tickPosted_ = true;
    std::weak_ptr<GlWindowHost> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto host = weak.lock()) {
            host->tickPosted_ = false;
            host->tick(hostTime());
        }
    });
}

FrameStats GlWindowHost::tick(double time) {
    if (!needsFrame(time)) return {};
    pacing_.drawing();
    const FrameStats stats = renderer_->render(*pacing_.root(), time);
    pacing_.drawn(time);
    if (stats.drew) {
        ++framesDrawn_;
        presenting_ = true;
        target_->present(renderer_->drawnBuffer(), pixelRects(renderer_->damageRectangles()));
        presenting_ = false;
    }
    return stats;
}

}  // namespace zorvik

#include "app/window_compositor.h"

#include <algorithm>

#include "core/base/host_time.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/transaction.h"

namespace zorvik {

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<gpu::Device> device,
                                                         std::shared_ptr<gpu::WindowSurface> window, double maxRate) {
    return make(CompositorHost::make(std::move(device), std::move(window)), maxRate);
}

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<CompositorHost> host, double maxRate) {
    std::shared_ptr<WindowCompositor> compositor(new WindowCompositor);
    compositor->host_ = std::move(host);
    compositor->minInterval_ = 1.0 / std::max(maxRate, 1.0);
    std::weak_ptr<WindowCompositor> weak = compositor;
    compositor->observer_ = Transaction::addCommitObserver([weak] {
        if (auto self = weak.lock()) self->schedule(hostTime());
    });
    return compositor;
}

WindowCompositor::~WindowCompositor() {
    Transaction::removeCommitObserver(observer_);
    if (timer_) MainQueue::shared().cancelTimer(timer_);
}

void WindowCompositor::setRoot(LayerRef root) {
    host_->setRoot(std::move(root));
    schedule(hostTime());
}

void WindowCompositor::invalidate() {
    host_->renderer().invalidate();
    host_->setNeedsDisplay();
    schedule(hostTime());
}

void WindowCompositor::schedule(double at) {
    // Continuous change is drawn at most maxRate times a second.
    at = std::max(at, lastDraw_ + minInterval_);
    if (timer_ && timerDue_ <= at) return;  // an earlier frame is already coming
    if (timer_) MainQueue::shared().cancelTimer(timer_);
    timerDue_ = at;
    std::weak_ptr<WindowCompositor> weak = weak_from_this();
    timer_ = MainQueue::shared().postAfter(at - hostTime(), [weak] {
        if (auto self = weak.lock()) self->fire();
    });
}

void WindowCompositor::fire() {
    timer_ = 0;
    drawNow();
}

LayerRenderer::FrameStats WindowCompositor::drawNow() {
    const double now = hostTime();
    const LayerRenderer::FrameStats stats = host_->tick(now);
    if (stats.drew) {
        lastDraw_ = now;
        ++presents_;
        damagedPixels_ += stats.damagedPixels;
        if (onPresent) onPresent(host_->renderer().damageRectangles());
    }
    if (const auto next = host_->nextFrameTime()) schedule(*next);
    return stats;
}

}  // namespace zorvik

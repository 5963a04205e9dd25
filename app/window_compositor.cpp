#include "app/window_compositor.h"

#include <algorithm>

#include "base/host_time.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/transaction.h"

namespace zorvik {

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<gpu::Device> device,
                                                         std::shared_ptr<gpu::WindowSurface> window, double maxRate) {
    // The read-back, put and wait for the X server of a shared-memory present happen on the
    // device's helper thread, and a frame is drawn into one target while the other is presented.
    window->setPresentsOffThread(true);
    auto host = CompositorHost::make(std::move(device), std::move(window));
    host->renderer().setTargetCount(2);
    auto compositor = make(std::move(host), maxRate);
    compositor->windowed_ = true;
    std::weak_ptr<WindowCompositor> weak = compositor;
    compositor->host_->renderer().onPresentCompleted = [weak](const std::vector<gpu::Region>& damage) {
        auto self = weak.lock();
        if (!self) return;
        self->presented(damage);
        // A frame that found its target still being presented is drawn now.
        if (self->host_->needsFrame(hostTime())) self->schedule(hostTime());
    };
    return compositor;
}

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<CompositorHost> host, double maxRate) {
    std::shared_ptr<WindowCompositor> compositor(new WindowCompositor);
    compositor->host_ = std::move(host);
    compositor->maxRate_ = std::max(maxRate, 1.0);
    compositor->minInterval_ = 1.0 / compositor->maxRate_;
    compositor->listen();
    return compositor;
}

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<CpuWindowHost> host, double maxRate) {
    std::shared_ptr<WindowCompositor> compositor(new WindowCompositor);
    compositor->cpuHost_ = std::move(host);
    compositor->maxRate_ = std::max(maxRate, 1.0);
    compositor->minInterval_ = 1.0 / compositor->maxRate_;
    std::weak_ptr<WindowCompositor> weak = compositor;
    compositor->cpuHost_->onPresented = [weak](const std::vector<PixelRect>& rects) {
        auto self = weak.lock();
        if (!self || rects.empty()) return;
        ++self->presents_;
        std::vector<gpu::Region> damage;
        for (const PixelRect& r : rects) {
            self->damagedPixels_ += r.area();
            damage.push_back({r.x0, r.y0, r.width(), r.height()});
        }
        if (self->onPresent) self->onPresent(damage);
    };
    // A frame dropped while the render thread was busy is drawn as soon as it is free.
    compositor->cpuHost_->onReady = [weak] {
        if (auto self = weak.lock()) self->schedule(hostTime());
    };
    compositor->listen();
    return compositor;
}

void WindowCompositor::listen() {
    std::weak_ptr<WindowCompositor> weak = weak_from_this();
    observer_ = Transaction::addCommitObserver([weak] {
        if (auto self = weak.lock()) {
            if (self->cpuHost_) self->cpuHost_->setNeedsDisplay();
            self->schedule(hostTime());
        }
    });
}

WindowCompositor::~WindowCompositor() {
    Transaction::removeCommitObserver(observer_);
    // The X window goes after its compositor: no present may still be on its way into it.
    if (windowed_) host_->renderer().waitForPresents();
    if (timer_) MainQueue::shared().cancelTimer(timer_);
}

void WindowCompositor::setRoot(LayerRef root) {
    if (cpuHost_) cpuHost_->setRoot(std::move(root));
    else host_->setRoot(std::move(root));
    schedule(hostTime());
}

void WindowCompositor::invalidate() {
    if (cpuHost_) {
        cpuHost_->invalidate();
    } else {
        host_->renderer().invalidate();
        host_->setNeedsDisplay();
    }
    schedule(hostTime());
}

void WindowCompositor::setMaxRate(double rate) {
    maxRate_ = std::max(rate, 1.0);
    minInterval_ = 1.0 / maxRate_;
    // A frame already scheduled sooner than the new pace allows moves to its new time.
    if (timer_) {
        MainQueue::shared().cancelTimer(timer_);
        timer_ = 0;
        schedule(timerDue_);
    }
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
    if (cpuHost_) {
        // Presents are counted when the render thread has made them.
        LayerRenderer::FrameStats stats;
        stats.drew = cpuHost_->tick(now);
        if (stats.drew) lastDraw_ = now;
        if (const auto next = cpuHost_->nextFrameTime()) schedule(*next);
        return stats;
    }
    if (windowed_ && host_->needsFrame(now) && !host_->renderer().nextTargetFree()) {
        // Both targets are still on their way to the window: drawing now would wait for one.
        // The frame stays due; the present's completion brings it.
        ++dropped_;
        return {};
    }
    const LayerRenderer::FrameStats stats = host_->tick(now);
    if (stats.drew) {
        lastDraw_ = now;
        if (!windowed_) presented(host_->renderer().damageRectangles());
    }
    if (const auto next = host_->nextFrameTime()) schedule(*next);
    return stats;
}

void WindowCompositor::presented(const std::vector<gpu::Region>& damage) {
    ++presents_;
    if (damage.empty()) damagedPixels_ += static_cast<long long>(host_->renderer().width()) * host_->renderer().height();
    for (const gpu::Region& r : damage) damagedPixels_ += static_cast<long long>(r.width) * r.height;
    if (onPresent) onPresent(damage);
}

std::uint64_t WindowCompositor::framesDrawn() const {
    return cpuHost_ ? cpuHost_->framesHandedOver() : host_->framesDrawn();
}

std::uint64_t WindowCompositor::framesDropped() const {
    return cpuHost_ ? cpuHost_->framesDropped() : dropped_;
}

}  // namespace zorvik

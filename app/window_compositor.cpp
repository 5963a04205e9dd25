#include "app/window_compositor.h"

#include <algorithm>

#include "base/host_time.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/gl/window_host.h"
#include "platform/layers/gl/window_target.h"
#include "platform/layers/transaction.h"

namespace zorvik {

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<gpu::Device> device,
                                                         std::shared_ptr<gpu::WindowSurface> window, double maxRate) {
    // The read-back, put and wait for the X server of a shared-memory present happen on the
    // device's helper thread, and a frame is drawn into one target while the other is presented.
    window->setPresentsOffThread(true);
    auto target = std::make_unique<GlWindowTarget>(device, std::move(window), 2);
    return make(GlWindowHost::make(std::move(device), std::move(target)), maxRate);
}

std::shared_ptr<WindowCompositor> WindowCompositor::make(std::shared_ptr<FrameHost> host, double maxRate) {
    std::shared_ptr<WindowCompositor> compositor(new WindowCompositor);
    compositor->host_ = std::move(host);
    compositor->maxRate_ = std::max(maxRate, 1.0);
    compositor->minInterval_ = 1.0 / compositor->maxRate_;
    std::weak_ptr<WindowCompositor> weak = compositor;
    compositor->host_->onPresented = [weak](const std::vector<PixelRect>& rects) {
        if (auto self = weak.lock()) self->presented(rects);
    };
    // A frame held back while the last ones were on their way is drawn as soon as it can be.
    compositor->host_->onReady = [weak] {
        if (auto self = weak.lock()) self->schedule(hostTime());
    };
    compositor->listen();
    return compositor;
}

void WindowCompositor::listen() {
    std::weak_ptr<WindowCompositor> weak = weak_from_this();
    observer_ = Transaction::addCommitObserver([weak] {
        if (auto self = weak.lock()) {
            self->host_->setNeedsDisplay();
            self->schedule(hostTime());
        }
    });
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
    host_->invalidate();
    schedule(hostTime());
}

void WindowCompositor::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    if (covered) {
        if (timer_) MainQueue::shared().cancelTimer(timer_);
        timer_ = 0;
        return;
    }
    // What changed while covered was never drawn, and the window may have lost its pixels.
    invalidate();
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
    if (covered_) return;  // commits still mark the host, so uncovering draws what they changed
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

FrameStats WindowCompositor::drawNow() {
    if (covered_) return {};
    const double now = hostTime();
    if (host_->needsFrame(now) && !host_->canDrawNow()) {
        // The window's buffers are still on their way to it: drawing now would wait for one.
        // The frame stays due; the host says when it can be drawn.
        ++dropped_;
        return {};
    }
    const std::uint64_t droppedBefore = host_->framesDropped();
    const FrameStats stats = host_->tick(now);
    if (stats.drew) {
        lastDraw_ = now;
    } else if (host_->framesDropped() > droppedBefore) {
        // The host's render thread is still on an earlier frame (its window has not taken the
        // last one yet): the frame stays due and the host's onReady brings it, rather than a
        // timer asking again at once, and again, for as long as the thread is busy.
        return stats;
    }
    if (const auto next = host_->nextFrameTime()) schedule(*next);
    return stats;
}

void WindowCompositor::presented(const std::vector<PixelRect>& rects) {
    if (rects.empty()) return;  // nothing changed
    ++presents_;
    std::vector<gpu::Region> damage;
    for (const PixelRect& r : rects) {
        damagedPixels_ += r.area();
        damage.push_back({r.x0, r.y0, r.width(), r.height()});
    }
    if (onPresent) onPresent(damage);
}

}  // namespace zorvik

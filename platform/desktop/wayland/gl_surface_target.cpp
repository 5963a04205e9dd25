/*
 * Wraps a GlWindowTarget so that frames presented to a Wayland surface are paced by the
 * compositor's frame callbacks. present asks for a frame callback, hands the frame to the window
 * target and arms a stall timer. frameDoneListener clears the pending callback, cancels the timer
 * and ends any stall. The window target's onPresented marks the command buffer complete.
 * reportIfDone reports a present only once both its completion and its callback have come, in
 * either order.
 */
#include "platform/desktop/wayland/gl_surface_target.h"

#include <wayland-client.h>

#include <stdexcept>

#include "platform/desktop/wayland/shm_buffer_target.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/gl/window_target.h"

namespace zorvik::desktop::wayland {

namespace {
// Kept at namespace scope because libwayland holds on to the listener's address for the callback's
// lifetime.
const wl_callback_listener frameListener{GlSurfaceTarget::frameDoneListener};
}

GlSurfaceTarget::GlSurfaceTarget(std::shared_ptr<gpu::Device> device, wl_surface* surface, int width, int height,
                                 int count)
    : surface_(surface) {
    if (!device) throw std::invalid_argument("GL surface target: no device");
    auto window = device->makeWaylandWindowSurface(surface, width, height);
    target_ = std::make_unique<GlWindowTarget>(std::move(device), std::move(window), count);
    // The window target is owned by this object, so this capture of `this` cannot outlive it.
    target_->onPresented = [this](const std::vector<PixelRect>&) {
        completed_ = true;
        reportIfDone();
    };
}

GlSurfaceTarget::~GlSurfaceTarget() {
    if (stallTimer_) MainQueue::shared().cancelTimer(*stallTimer_);
    // The window target waits for its presents; a callback still to come finds no listener.
    target_.reset();
    if (frame_) wl_callback_destroy(frame_);
}

int GlSurfaceTarget::width() const {
    return target_->width();
}
int GlSurfaceTarget::height() const {
    return target_->height();
}
int GlSurfaceTarget::bufferCount() const {
    return target_->bufferCount();
}
bool GlSurfaceTarget::nextBufferFree() const {
    // A pending frame callback makes the next buffer busy even when the window target has one
    // free; this is what holds drawing back.
    return !frame_ && target_->nextBufferFree();
}
int GlSurfaceTarget::acquire() {
    return target_->acquire();
}
PresentTarget::Buffer GlSurfaceTarget::buffer(int index) {
    return target_->buffer(index);
}

void GlSurfaceTarget::present(int index, const std::vector<PixelRect>& rects) {
    // Asked before the swap, whose commit carries the request.
    if (frame_) wl_callback_destroy(frame_);
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frameListener, this);
    // Both flags are reset so the new present is reported once, after its completion and its
    // callback.
    completed_ = false;
    reported_ = false;
    rects_ = rects;
    ++sent_;
    target_->present(index, rects);
    // The timer goes before the target does (its destructor cancels it).
    if (stallTimer_) MainQueue::shared().cancelTimer(*stallTimer_);
    // The shared stall limit is converted from milliseconds to seconds. The timer acts only if the
    // callback is still missing and no stall has been reported yet.
    stallTimer_ = MainQueue::shared().postAfter(ShmBufferTarget::stallMilliseconds / 1000.0, [this] {
        stallTimer_.reset();
        if (!frame_ || stalled_) return;
        stalled_ = true;
        if (onStalled) onStalled(true);
    });
}

void GlSurfaceTarget::frameDoneListener(void* data, wl_callback* callback, std::uint32_t) {
    auto& target = *static_cast<GlSurfaceTarget*>(data);
    wl_callback_destroy(callback);
    // Only the latest callback counts; an earlier one is just destroyed.
    if (callback != target.frame_) return;
    target.frame_ = nullptr;
    ++target.calledBack_;
    if (target.stallTimer_) MainQueue::shared().cancelTimer(*target.stallTimer_);
    target.stallTimer_.reset();
    if (target.stalled_) {
        target.stalled_ = false;
        if (target.onStalled) target.onStalled(false);
    }
    target.reportIfDone();
}

void GlSurfaceTarget::reportIfDone() {
    // If completion came first this waits for the callback, and if the callback came first it
    // waits for completion.
    if (reported_ || frame_ || !completed_) return;
    reported_ = true;
    if (onPresented) onPresented(rects_);
}

}  // namespace zorvik::desktop::wayland

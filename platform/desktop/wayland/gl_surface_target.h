#pragma once

// The GL compositor's frames shown on a Wayland surface: textures of the surface's buffer size,
// presented through the device's EGL window over the surface (gpu::WindowSurface: a swap, with
// the damaged rectangles where EGL takes them), paced by the compositor's frame callbacks like
// the shared-memory target. Every present asks for the surface's next frame callback before its
// swap commits, and the next frame is drawn only once that callback came: a compositor that stops
// calling back for a surface nobody sees (covered, on a sleeping output) stops our work there.
// A present is reported once its command buffer has completed and its callback has come. When a
// callback is overdue the target says so (onStalled), and again when it comes, as the
// shared-memory target does.
//
// The surface (its role, buffer scale, viewport) stays its owner's and must outlive the target;
// the callbacks arrive as the display's default queue is dispatched. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/dispatch.h"
#include "platform/gpu/device.h"
#include "platform/layers/present_target.h"

struct wl_callback;
struct wl_surface;

namespace zorvik {
class GlWindowTarget;
}

namespace zorvik::desktop::wayland {

class GlSurfaceTarget : public PresentTarget {
public:
    // `width` x `height` buffer pixels, `count` (1 or 2) textures; gpu::GpuError when the device
    // was not made on the surface's display or EGL cannot make the window, std::invalid_argument
    // like GlWindowTarget.
    GlSurfaceTarget(std::shared_ptr<gpu::Device> device, wl_surface* surface, int width, int height, int count = 1);
    ~GlSurfaceTarget() override;
    GlSurfaceTarget(const GlSurfaceTarget&) = delete;
    GlSurfaceTarget& operator=(const GlSurfaceTarget&) = delete;

    int width() const override;
    int height() const override;
    int bufferCount() const override;
    // False while the last present's frame callback has not come or its buffer is still on its
    // way to the surface.
    bool nextBufferFree() const override;
    int acquire() override;
    Buffer buffer(int index) override;
    void present(int index, const std::vector<PixelRect>& rects) override;

    // On the main thread: the last frame callback became overdue (true) or came after all (false).
    std::function<void(bool stalled)> onStalled;

    // Presents sent so far, and those whose frame callback came.
    std::uint64_t presentsSent() const { return sent_; }
    std::uint64_t framesCalledBack() const { return calledBack_; }

    // The frame callback's listener, named by the listener table.
    static void frameDoneListener(void* data, wl_callback* callback, std::uint32_t time);

private:
    void reportIfDone();

    wl_surface* surface_;
    std::unique_ptr<GlWindowTarget> target_;
    wl_callback* frame_ = nullptr;  // the callback the last present asked for, until it comes
    bool completed_ = true;         // the last present's command buffer has completed
    bool reported_ = true;          // the last present has been reported
    std::vector<PixelRect> rects_;  // the last present's rectangles
    std::uint64_t sent_ = 0;
    std::uint64_t calledBack_ = 0;
    std::optional<MainQueue::TimerID> stallTimer_;
    bool stalled_ = false;
};

}  // namespace zorvik::desktop::wayland

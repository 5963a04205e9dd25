#pragma once

// Draws one desktop window's layer tree whenever what it shows changes, and only then: a
// transaction commit schedules a frame at once, an animation's next change time schedules one
// then, and continuous change is drawn at most `maxRate` times a second. With nothing changing
// it schedules nothing at all. The main thread never waits for pixels, and a frame due while the
// last ones are still being drawn is dropped, not queued, and drawn once they are done (the host
// says when). One host draws the frames into its present target, whichever backend it
// composites with: on GL a GlWindowHost records each frame into one of the window target's two
// textures and presents it off the main thread; on the CPU a CpuWindowHost composites frames on
// its render thread straight into the window's shared-memory images. A host of an offscreen
// target (a texture a toolkit window shows) draws and reports each frame at once. A covered
// window draws nothing at all. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/dispatch.h"
#include "platform/gpu/gpu_types.h"
#include "platform/layers/frame_host.h"

namespace zorvik {

namespace gpu {
class Device;
class WindowSurface;
}  // namespace gpu

class WindowCompositor : public std::enable_shared_from_this<WindowCompositor> {
public:
    // A window on the GL backend: two targets, presents off the main thread.
    static std::shared_ptr<WindowCompositor> make(std::shared_ptr<gpu::Device> device,
                                                  std::shared_ptr<gpu::WindowSurface> window, double maxRate = 30);
    // The same pacing for a host of any target: a CPU window host, an offscreen texture that a
    // toolkit window shows.
    static std::shared_ptr<WindowCompositor> make(std::shared_ptr<FrameHost> host, double maxRate = 30);
    ~WindowCompositor();
    WindowCompositor(const WindowCompositor&) = delete;
    WindowCompositor& operator=(const WindowCompositor&) = delete;

    void setRoot(LayerRef root);
    // Continuous change is drawn at most `rate` times a second from now on: playback lowers it
    // on battery, in power saver and when the machine runs hot.
    void setMaxRate(double rate);
    double maxRate() const { return maxRate_; }
    // Draws now when something changed (or everything, after invalidate()), unless covered; used
    // for a window's first frame and by tests. Schedules the next frame like any other draw. A host with a
    // render thread of its own takes the frame there (stats.drew: it did) and presents it later.
    FrameStats drawNow();
    // The window lost its pixels (an exposure): the next frame repaints all of them.
    void invalidate();
    // Nobody can see the window: nothing is drawn for it, nor checked for change at each commit
    // of another window's tree, until it is seen again; then it is drawn at once, whole.
    void setCovered(bool covered);
    bool covered() const { return covered_; }
    FrameHost& host() { return *host_; }
    // Called after every present with the rectangles it sent (empty: the whole window); for a
    // window once the frame has reached it.
    std::function<void(const std::vector<gpu::Region>& damage)> onPresent;
    std::uint64_t presents() const { return presents_; }
    // Frames handed to rendering, and frames due while rendering was busy, not drawn then.
    std::uint64_t framesDrawn() const { return host_->framesDrawn(); }
    std::uint64_t framesDropped() const { return dropped_ + host_->framesDropped(); }
    long long damagedPixels() const { return damagedPixels_; }

private:
    WindowCompositor() = default;
    void schedule(double at);
    void fire();

    void listen();
    void presented(const std::vector<PixelRect>& rects);

    std::shared_ptr<FrameHost> host_;
    double maxRate_ = 30;
    double minInterval_ = 1.0 / 30;
    double lastDraw_ = -1e9;
    bool covered_ = false;
    MainQueue::TimerID timer_ = 0;
    double timerDue_ = 0;
    std::uint64_t observer_ = 0;
    std::uint64_t presents_ = 0;
    std::uint64_t dropped_ = 0;
    long long damagedPixels_ = 0;
};

}  // namespace zorvik

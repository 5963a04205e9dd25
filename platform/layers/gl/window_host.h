#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/layers/frame_host.h"
#include "platform/layers/frame_pacing.h"
#include "platform/layers/gl/layer_renderer.h"
#include "platform/layers/present_target.h"

namespace zorvik {

namespace gpu {
class WindowSurface;
}

// The GL backend's compositor of one present target (a window, an offscreen texture or a
// surface): it owns the target and the LayerRenderer drawing into its textures, learns of
// commits, paces itself by the animations' frame-rate ranges and draws on a main-queue tick only
// when something shown changed. The display driver and the desktop windows drive one each: call
// tick() from the display link, or let a commit post one.
//
// Knowing whether a frame is due is O(1): a commit was heard, the root's change count moved, or
// the next change time the animations asked for has come. While a surface is shown, the
// renderer holds its Surface::ShowToken, until the first frame that no longer shows it.
//
// It draws on the main thread, so it never waits for its target: a frame whose buffer is still on
// its way to the window is skipped (canDrawNow() is false), and the target says when a present
// has reached it (onPresented, then onReady when a frame is due); an offscreen target reports
// each drawn frame at once.
//
// Main thread only, like the layers.
class GlWindowHost : public FrameHost, public std::enable_shared_from_this<GlWindowHost> {
public:
    // An offscreen target of its own (throws like LayerRenderer).
    static std::shared_ptr<GlWindowHost> make(std::shared_ptr<gpu::Device> device, int width, int height,
                                              ColorSpace outputSpace = ColorSpace::sRGB());
    // A surface as the target, in its colour space.
    static std::shared_ptr<GlWindowHost> make(std::shared_ptr<gpu::Device> device, SurfaceRef target);
    // A window: frames are composited into a texture of the window's size and presented to it.
    static std::shared_ptr<GlWindowHost> make(std::shared_ptr<gpu::Device> device,
                                              std::shared_ptr<gpu::WindowSurface> window,
                                              ColorSpace outputSpace = ColorSpace::sRGB());
    // Any target whose buffers are textures, composited in `outputSpace` (std::invalid_argument
    // for none, or for buffers of another kind).
    static std::shared_ptr<GlWindowHost> make(std::shared_ptr<gpu::Device> device,
                                              std::unique_ptr<PresentTarget> target,
                                              ColorSpace outputSpace = ColorSpace::sRGB());
    ~GlWindowHost() override;  // a window's target waits for its presents to reach it
    GlWindowHost(const GlWindowHost&) = delete;
    GlWindowHost& operator=(const GlWindowHost&) = delete;

    // The tree shown; none shows nothing new (the last frame stays).
    void setRoot(LayerRef root) override;
    const LayerRef& root() const override { return pacing_.root(); }

    // Told of a commit: the next tick draws. Commits of this thread's transactions are heard
    // without being told.
    void setNeedsDisplay() override;
    // The next frame repaints every pixel.
    void invalidate() override;
    // When true, a commit also posts a tick to the main queue (one at a time), for hosts that
    // have no display link ticking them.
    void setTicksOnCommit(bool on) { ticksOnCommit_ = on; }

    // Whether a tick at hostTime would draw.
    bool needsFrame(double hostTime) const override { return pacing_.needsFrame(hostTime); }
    // When the animations next ask for a frame (paced by their preferred rates); none when only
    // a write can bring one.
    std::optional<double> nextFrameTime() const override { return pacing_.nextFrameTime(); }
    // False while the buffer the next frame draws into is still being presented to the window.
    bool canDrawNow() const override;
    // Draws (and presents to the window) when a frame is due; otherwise does nothing at all.
    FrameStats tick(double hostTime) override;

    PresentTarget& target() { return *target_; }
    LayerRenderer& renderer() { return *renderer_; }
    const LayerRenderer& renderer() const { return *renderer_; }
    int width() const override { return renderer_->width(); }
    int height() const override { return renderer_->height(); }
    // Frames drawn so far.
    std::uint64_t framesDrawn() const override { return framesDrawn_; }

private:
    GlWindowHost(std::shared_ptr<gpu::Device> device, std::unique_ptr<PresentTarget> target, ColorSpace outputSpace);
    void listen();
    void postTick();

    std::unique_ptr<PresentTarget> target_;
    std::unique_ptr<LayerRenderer> renderer_;  // draws into target_, and goes first
    FramePacing pacing_;
    std::uint64_t observer_ = 0;
    bool ticksOnCommit_ = false;
    bool tickPosted_ = false;
    bool presenting_ = false;  // inside the target's present()
    std::uint64_t framesDrawn_ = 0;
};

}  // namespace zorvik

#pragma once

// The CPU backend's compositor of one window: the main thread presents the layer tree (a
// RenderTree, cheap: CpuLayerRenderer::prepare) and hands it to a render thread of the window's
// own, which composites it (CpuLayerRenderer::draw) straight into one of the window's present
// buffers and presents the rectangles that changed. The hand-over is a queue of one frame: when
// the render thread is still busy the new frame is dropped, not queued, and the host asks for
// another tick once the thread is free, so the last state always reaches the window. The main
// thread never waits for the compositor's pixels.
//
// Zone frames arrive in memory surfaces (drawn by a CPU pass, or by a GL pass and read back off
// the main thread by the frame batch), which the render thread reads as they are. Any other
// surface the tree shows (a GPU surface) is read back into an image on the main thread when a
// layer starts showing it.
//
// Main thread only, except where said.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/frame_host.h"
#include "platform/layers/frame_pacing.h"
#include "platform/layers/layer.h"
#include "platform/layers/present_target.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

class CpuWindowHost : public FrameHost, public std::enable_shared_from_this<CpuWindowHost> {
public:
    // Composites in `outputSpace` into the target's buffers, which must be pixels in memory
    // (else std::invalid_argument).
    static std::shared_ptr<CpuWindowHost> make(std::unique_ptr<PresentTarget> target,
                                               ColorSpace outputSpace = ColorSpace::sRGB());
    ~CpuWindowHost() override;  // waits for the frame being drawn, if any
    CpuWindowHost(const CpuWindowHost&) = delete;
    CpuWindowHost& operator=(const CpuWindowHost&) = delete;

    void setRoot(LayerRef root) override;
    const LayerRef& root() const override { return pacing_.root(); }
    void setNeedsDisplay() override { pacing_.setNeedsDisplay(); }
    // The window lost its pixels: the next frame repaints all of them.
    void invalidate() override;

    // Whether a tick at hostTime has a frame to draw (it may still be dropped).
    bool needsFrame(double hostTime) const override { return pacing_.needsFrame(hostTime); }
    std::optional<double> nextFrameTime() const override { return pacing_.nextFrameTime(); }
    // Hands the frame at hostTime to the render thread when one is due (stats.drew: it did). A
    // due frame met by a busy render thread is dropped and stays due; onReady says when the
    // thread is free again.
    FrameStats tick(double hostTime) override;
    bool rendering() const { return busy_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    std::uint64_t framesDrawn() const override { return handedOver_; }
    std::uint64_t framesDropped() const override { return dropped_; }
    std::uint64_t framesPresented() const { return presented_; }
    // Test hook: runs on the render thread before each frame is drawn (a slow render). Set it
    // before the first tick.
    void setBeforeDrawForTesting(std::function<void()> hook) { beforeDraw_ = std::move(hook); }

private:
    CpuWindowHost(std::unique_ptr<PresentTarget> target, ColorSpace outputSpace);
    void run();
    void finished(std::vector<PixelRect> rects);
    std::shared_ptr<const RenderTree> readBackSurfaces(std::shared_ptr<const RenderTree> tree);

    std::unique_ptr<PresentTarget> target_;
    CpuLayerRenderer renderer_;  // prepare() on the main thread, draw() on the render thread
    std::function<void()> beforeDraw_;
    int width_ = 0, height_ = 0;
    FramePacing pacing_;
    bool busy_ = false;
    std::uint64_t handedOver_ = 0, presented_ = 0, dropped_ = 0;
    // The read-back image of the surface a layer shows, by layer id, with that surface's id: a
    // layer showing the same surface as before shows the same pixels.
    struct ReadBack {
        std::uint64_t surfaceId = 0;
        ImageRef image;
    };
    std::unordered_map<std::uint64_t, ReadBack> readBacks_;

    // The render thread and its one-frame slot.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const RenderTree> slot_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zorvik

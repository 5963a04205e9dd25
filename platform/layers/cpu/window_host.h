#pragma once

// The CPU backend's compositor of one window: the main thread presents the layer tree (a
// RenderTree, cheap: CpuLayerRenderer::prepare) and hands it to a render thread of the window's
// own, which composites it (CpuLayerRenderer::draw) straight into one of the window's present
// buffers and presents the rectangles that changed. The hand-over is a queue of one frame: when
// the render thread is still busy the new frame is dropped, not queued, and the host asks for
// another tick once the thread is free, so the last state always reaches the window. The main
// thread never waits for the compositor's pixels.
//
// Hosts of one size whose trees show the same picture (one theme at one scene time on displays of
// one size) composite it once: a host that follows another draws nothing of its own; the
// leader's render thread copies into each follower's buffers what they lack of its latest frame
// and presents them to the follower's target. A leader never follows, a follower never leads.
// The leader's own window never waits long for a follower's: a follower whose window takes no
// frame within followerPatience (its compositor is slow to call back, or has stopped for a
// covered output) is passed by, and the leader's thread brings it what it lacks of the latest
// frame as soon as it takes one again, between the leader's own frames.
//
// Zone frames arrive in memory surfaces (drawn by a CPU pass, or by a GL pass and read back off
// the main thread by the frame batch), which the render thread reads as they are. Any other
// surface the tree shows (a GPU surface) is read back into an image on the main thread when a
// layer starts showing it.
//
// Main thread only, except where said.

#include <atomic>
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
    // How long the leader's thread waits for a follower's window to take a frame (three
    // refreshes of a 60 Hz display) before it passes the follower by for that frame; also how
    // often it looks again for a follower passed by.
    static constexpr double followerPatience = 0.05;
    // How often it looks again when every follower passed by has stopped taking frames (its
    // output covered or asleep): a composition that shows nothing new then sleeps, and a follower
    // seen again catches up within a second.
    static constexpr double stalledFollowerPatience = 1.0;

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
    // The window lost its pixels: the next frame repaints all of them (a follower's leader
    // draws its next frame whole).
    void invalidate() override;

    // Whether a tick at hostTime has a frame to draw (it may still be dropped).
    bool needsFrame(double hostTime) const override { return !following() && pacing_.needsFrame(hostTime); }
    std::optional<double> nextFrameTime() const override {
        return following() ? std::nullopt : pacing_.nextFrameTime();
    }
    // Hands the frame at hostTime to the render thread when one is due (stats.drew: it did). A
    // due frame met by a busy render thread is dropped and stays due; onReady says when the
    // thread is free again.
    FrameStats tick(double hostTime) override;
    bool rendering() const { return busy_; }

    // Shows the frames `leader` composites in place of its own: `leader` is a host of the same
    // size whose tree shows the same picture. From the leader's next drawn frame on, its render
    // thread fills this host's buffers (in full at first) and presents them here, and this host
    // reports those presents; it draws nothing itself and holds none of its tree's surfaces. The
    // leader draws that frame at once, whole, though its picture did not change.
    // Null goes back to its own frames, beginning with a full redraw. Waits for a frame this
    // host's own thread is drawing. Throws std::invalid_argument for a leader of another size,
    // itself, a leader that follows, or a follower of this host.
    void follow(const std::shared_ptr<CpuWindowHost>& leader);
    bool following() const { return !leader_.expired(); }
    std::shared_ptr<CpuWindowHost> leader() const { return leader_.lock(); }

    int width() const override { return width_; }
    int height() const override { return height_; }
    std::uint64_t framesDrawn() const override { return handedOver_; }
    std::uint64_t framesDropped() const override { return dropped_; }
    std::uint64_t framesPresented() const { return presented_; }
    // Pixels the render thread copied into the buffers it drew from the buffer drawn before (what
    // each had missed of the frames in between; none with a single buffer). Any thread.
    long long pixelsCopied() const { return copied_.load(); }
    // Test hook: runs on the render thread before each frame is drawn (a slow render). Set it
    // before the first tick.
    void setBeforeDrawForTesting(std::function<void()> hook) { beforeDraw_ = std::move(hook); }

private:
    // The target and who draws into it: this host's render thread, or while it follows, its
    // leader's. Both take the mutex around every use of the target; frames handed to a leader's
    // thread hold the outlets of its followers, so a follower that is gone is never reached.
    struct Outlet {
        std::mutex mutex;
        PresentTarget* target = nullptr;
        const CpuWindowHost* leader = nullptr;  // set: only that host's thread draws here
        TargetDamage lacking{4, 32};            // what each buffer lacks of the leader's latest frame
        std::weak_ptr<CpuWindowHost> host;      // told of each present, on the main thread
    };

    CpuWindowHost(std::unique_ptr<PresentTarget> target, ColorSpace outputSpace);
    void run();
    void finished(std::vector<PixelRect> rects);
    // Render thread: copies what the follower's next buffer lacks of the frame in `drawn`, whose
    // change against the frame before is `damage` (none: the frame drawn last, again), and
    // presents it there; false when the follower's window took no frame in time.
    bool copyInto(Outlet& follower, const CpuTarget& drawn, const std::vector<PixelRect>& damage) const;
    // Render thread: brings the followers passed by what they lack of the frame drawn last.
    void catchUp();
    // Render thread: how long to wait for the next frame before looking at the followers passed
    // by again.
    double catchUpWait() const;
    // Main thread: a follower goes back to its own frames.
    void drawOwnFrames();
    std::shared_ptr<const RenderTree> readBackSurfaces(std::shared_ptr<const RenderTree> tree);

    std::unique_ptr<PresentTarget> target_;
    CpuLayerRenderer renderer_;  // prepare() on the main thread, draw() on the render thread
    std::function<void()> beforeDraw_;
    int width_ = 0, height_ = 0;
    FramePacing pacing_;
    bool busy_ = false;
    std::uint64_t handedOver_ = 0, presented_ = 0, dropped_ = 0;
    std::atomic<long long> copied_{0};
    // The read-back image of the surface a layer shows, by layer id, with the picture it held
    // (contentsPicture): a layer showing the same surface, not drawn again since, shows the same
    // pixels.
    struct ReadBack {
        std::uint64_t picture = 0;
        ImageRef image;
    };
    std::unordered_map<std::uint64_t, ReadBack> readBacks_;
    std::weak_ptr<CpuWindowHost> leader_;                   // whose frames this host shows
    std::vector<std::weak_ptr<CpuWindowHost>> followers_;   // who shows this host's frames
    std::shared_ptr<Outlet> outlet_ = std::make_shared<Outlet>();

    // The render thread and its one-frame slot.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const RenderTree> slot_;
    std::vector<std::shared_ptr<Outlet>> slotFollowers_;  // the followers of the frame in the slot
    bool stopping_ = false;
    std::thread thread_;
    // The render thread's own: its buffer presented last, and the followers passed by since.
    std::optional<CpuTarget> lastDrawn_;
    std::vector<std::shared_ptr<Outlet>> behind_;
};

}  // namespace zorvik

#pragma once

// One screen's desktop surface on Wayland: a wl_surface with the layer-shell role on the
// screen's output, in the background layer, anchored to all four edges, with exclusive zone -1
// (it lies under panels rather than beside them), no keyboard interactivity, an empty input
// region (clicks reach the compositor's desktop) and the namespace "zorvik". Its buffers have the
// output's pixel size: drawn 1:1 and shown at the configured logical size through a viewport
// where the compositor offers one (so a 1.5x output gets sharp pixels), else at the output's
// integer buffer scale. An output larger than Zorvik draws (render_bound.h) is drawn at a lower
// scale and stretched by the viewport; without one it shows its still alone and says it is
// covered. Every size the compositor tells is checked first. The first commit carries the still.
// Main thread only; its target is driven by the render thread of the host that draws into it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/desktop_layer.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"

struct wl_surface;
struct wl_buffer;
struct zwlr_layer_surface_v1;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace zorvik::desktop::wayland {

class LayerSurface : public DesktopSurface {
public:
    // Made on `output` for `screen`; waits for the compositor's first configure, then commits
    // the still. Throws DisplayGone when the compositor closes it (its output went), and
    // std::runtime_error when the connection fails.
    LayerSurface(WaylandDesktopLayer& layer, WaylandDesktopLayer::Output& output, const Screen& screen,
                 const DesktopLayer::SurfaceOptions& options);
    ~LayerSurface() override;
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    unsigned long id() const override { return id_; }
    const Rect& pixelFrame() const override { return pixelFrame_; }
    const std::string& title() const override { return title_; }
    bool ignoresMouseEvents() const override { return true; }
    bool isViewable() const override { return configured_ && committed_ && !closed_; }
    std::unique_ptr<PresentTarget> makeTarget(gpu::RenderBackend backend) override;

    wl_surface* wlSurface() const { return surface_; }
    wl_output* output() const { return output_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    // Logical size the compositor configured, and the buffer scale or viewport that maps to it.
    int logicalWidth() const { return logicalWidth_; }
    int logicalHeight() const { return logicalHeight_; }
    bool usesViewport() const { return viewport_ != nullptr; }
    int bufferScale() const { return bufferScale_; }
    // Larger than Zorvik draws, and nothing can stretch it: the still stays, and the surface
    // reports itself covered so no frames are drawn for it.
    bool showsStillOnly() const override { return stillOnly_; }
    // The fractional scale the compositor prefers for this surface (120ths), 0 until told.
    int preferredScale120() const { return preferredScale120_; }

    // The layer's notices, on the main thread.
    void outputGone(wl_output* output);
    void setCoveredByToplevel(bool covered);
    // The same once its owner has had the chance to listen, from the main queue (the surface may
    // be made on another thread, as the launch's still is).
    void reportCoveredSoon(bool coveredByToplevel);

private:
    static void configure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
                          std::uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* surface);
    static void preferredScale(void* data, wp_fractional_scale_v1* scale, std::uint32_t scale120);
    static void stillReleased(void* data, wl_buffer* buffer);
    // The buffers' pixel size and how they are shown, once the compositor told the logical size.
    void sizeBuffers(const Screen& screen);
    void commitStill(const Image* still);
    // Gives every protocol object back (the constructor's failure road, and the destructor).
    void destroy();
    void setStalled(bool stalled);
    void reportCovered();

    WaylandDesktopLayer& layer_;
    wl_output* output_;
    unsigned long id_;
    Rect pixelFrame_;
    std::string title_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractional_ = nullptr;
    wl_buffer* still_ = nullptr;
    void* stillMemory_ = nullptr;
    std::size_t stillBytes_ = 0;
    double scale_ = 1;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    int logicalWidth_ = 0, logicalHeight_ = 0;
    int bufferScale_ = 1;
    int preferredScale120_ = 0;
    bool stillOnly_ = false;
    bool configured_ = false;
    bool committed_ = false;
    bool closed_ = false;
    bool coveredByToplevel_ = false;
    bool stalled_ = false;
    bool reported_ = false;
    bool reportedCovered_ = false;
    // Held weakly by the target's notices, which reach the main thread after a hop.
    std::shared_ptr<LayerSurface*> self_ = std::make_shared<LayerSurface*>(this);
};

}  // namespace zorvik::desktop::wayland

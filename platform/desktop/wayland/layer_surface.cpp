/*
 * Builds one output's background desktop surface with the layer-shell protocol and shows a still
 * on it until a render target takes over. The constructor creates the protocol objects, commits
 * once without a buffer and runs roundtrips until the configure callback records the logical size
 * or the closed callback fires. sizeBuffers then turns that size and the screen's scale into
 * buffer pixels and a way to show them: a viewport, an integer buffer scale, or the still alone.
 * commitStill attaches a memfd-backed buffer. makeTarget hands out a GL or shared-memory target
 * whose stall notices, like the toplevel-cover notices, feed reportCovered, which calls onCovered
 * only when the combined state changes.
 */
#include "platform/desktop/wayland/layer_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "base/dispatch.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/desktop/render_bound.h"
#include "platform/desktop/wayland/gl_surface_target.h"
#include "platform/desktop/wayland/shm_buffer_target.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/graphics/cairo_image.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace zorvik::desktop::wayland {
namespace {

// Shared by every surface across threads; the post-increment in the constructor gives each surface
// its own id, starting at 1.
std::atomic<unsigned long> nextSurfaceID{1};

// The still's pixels, top-left at the buffer's, black around a smaller one.
void copyStill(const Image* still, std::uint32_t* pixels, int width, int height) {
    // Fills the buffer with opaque black first, so whatever the still does not reach shows black.
    std::fill(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xff000000u);
    if (!still) return;
    // Premultiplied or alpha-skipped BGRA rows already have the buffer's layout and are copied as
    // they are; any other format goes through premultipliedBGRA, which is handed bytesPerRow so
    // the stride can follow the converted rows.
    const bool asItIs = still->pixelFormat() == PixelFormat::bgra8 &&
                        (still->alphaInfo() == AlphaInfo::premultipliedFirst ||
                         still->alphaInfo() == AlphaInfo::noneSkipFirst);
    std::size_t bytesPerRow = still->bytesPerRow();
    std::vector<std::uint8_t> converted;
    if (!asItIs) converted = premultipliedBGRA(*still, &bytesPerRow);
    const std::uint8_t* source = asItIs ? still->data() : converted.data();
    // Copies only the overlap: for a 1920x1080 buffer and a 2560x1440 still, that is 1080 rows of
    // 1920 pixels (7680 bytes) each, and a smaller still leaves the black fill to its right and
    // below.
    const int rows = std::min(height, static_cast<int>(still->height()));
    const auto rowBytes = static_cast<std::size_t>(std::min(width, static_cast<int>(still->width()))) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    source + static_cast<std::size_t>(y) * bytesPerRow, rowBytes);
}

}  // namespace

LayerSurface::LayerSurface(WaylandDesktopLayer& layer, WaylandDesktopLayer::Output& output, const Screen& screen,
                           const DesktopLayer::SurfaceOptions& options)
    : layer_(layer),
      output_(output.output),
      id_(nextSurfaceID++),
      pixelFrame_(screen.pixelFrame),
      title_(options.title),
      scale_(renderScaleOf(screen)) {
    const WaylandDesktopLayer::Globals g = layer.globals();
    surface_ = wl_compositor_create_surface(g.compositor);
    // Clicks go through to the compositor's desktop: the input region is empty.
    wl_region* nothing = wl_compositor_create_region(g.compositor);
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(g.layerShell, surface_, output_,
                                                          ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "zorvik");
    // The listener is static because libwayland keeps a pointer to it for the object's life; this
    // is passed as data so the static callbacks reach the instance.
    static const zwlr_layer_surface_v1_listener listener{configure, closed};
    zwlr_layer_surface_v1_add_listener(layerSurface_, &listener, this);
    zwlr_layer_surface_v1_set_anchor(layerSurface_,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // A size of 0,0 with all four anchors leaves the size to the compositor, which sends it in the
    // configure; sizeBuffers falls back to the screen's frame if it still comes as 0.
    zwlr_layer_surface_v1_set_size(layerSurface_, 0, 0);
    // Both extensions are optional: without a viewporter, sizeBuffers uses an integer buffer scale
    // or the still alone, and without fractional scaling preferredScale120_ stays 0.
    if (g.viewporter) viewport_ = wp_viewporter_get_viewport(g.viewporter, surface_);
    if (g.fractionalScale) {
        fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(g.fractionalScale, surface_);
        static const wp_fractional_scale_v1_listener scaleListener{preferredScale};
        wp_fractional_scale_v1_add_listener(fractional_, &scaleListener, this);
    }
    // The first commit has no buffer: the compositor answers with the surface's size.
    wl_surface_commit(surface_);
    // At most four roundtrips, each dispatching a configure or closed event that has arrived; a
    // failed roundtrip (a broken connection) stops early and lands in the error below.
    for (int round = 0; round < 4 && !configured_ && !closed_; ++round)
        if (wl_display_roundtrip(g.display) < 0) break;
    if (closed_ || !configured_) {
        // A throwing constructor means the destructor never runs, so whatever was made so far is
        // released here.
        destroy();
        // A compositor closes a new surface when its output goes (or is going) away.
        if (closed_) throw DisplayGone("no desktop surface on " + screen.monitorName + ": the compositor closed it");
        throw std::runtime_error("no desktop surface on " + screen.monitorName + ": the compositor did not configure it");
    }
    // pixelFrame_ keeps the screen's origin but takes the buffer's size, which differs from the
    // screen's pixels when the compositor's size or the render bound changes it.
    sizeBuffers(screen);
    pixelFrame_.width = pixelWidth_;
    pixelFrame_.height = pixelHeight_;
    // The still is committed before any target exists, so the surface shows something from its
    // first frame and isViewable becomes true.
    commitStill(options.still.get());
}

// Clearing the shared pointee first means any notice already queued for the main thread, or a
// target outliving this surface, finds null and does nothing.
LayerSurface::~LayerSurface() {
    *self_ = nullptr;
    destroy();
    layer_.forget(this);
}

void LayerSurface::sizeBuffers(const Screen& screen) {
    // A size left to us (0), or one no surface can have, is the screen's.
    if (logicalWidth_ <= 0 || logicalHeight_ <= 0) {
        // Rounded and clamped into 1..INT32_MAX so the later multiplications and int casts start
        // from a positive size.
        logicalWidth_ = static_cast<int>(std::clamp(std::lround(screen.frame.width), 1L, long(INT32_MAX)));
        logicalHeight_ = static_cast<int>(std::clamp(std::lround(screen.frame.height), 1L, long(INT32_MAX)));
    }
    // The compositor's size may not be the screen's: the pixels keep within the bound for it too.
    const double scale = renderScaleFor(logicalWidth_, logicalHeight_, scale_, viewport_ != nullptr);
    const bool lowered = exceedsRenderBound(screen) || scale < scale_;
    // own is the size the screen would have at full scale; it is reported alongside the size
    // actually used.
    const Size own = exceedsRenderBound(screen) ? screen.pixelFrame.size()
                                                : Size{logicalWidth_ * scale_, logicalHeight_ * scale_};
    // The buffer-scale path needs a whole number of at least 1: 1.25 rounds to 1 and 1.5 to 2.
    const int whole = static_cast<int>(std::max(1L, std::lround(scale_)));
    if (viewport_) {
        // Buffer pixels 1:1 with the output's, shown at the logical size; a display larger than
        // Zorvik draws is drawn at a lower scale and stretched.
        const Size pixels = lowered ? loweredPixels(logicalWidth_, logicalHeight_, scale)
                                    : Size{double(std::max(1L, std::lround(logicalWidth_ * scale))),
                                           double(std::max(1L, std::lround(logicalHeight_ * scale)))};
        pixelWidth_ = static_cast<int>(pixels.width);
        pixelHeight_ = static_cast<int>(pixels.height);
        // The compositor scales the buffer to the logical size, so the buffer's pixels need not be
        // a whole multiple of it.
        wp_viewport_set_destination(viewport_, logicalWidth_, logicalHeight_);
        if (lowered) tellRenderBound(screen.monitorName, own, pixels, true);
    } else if (!lowered && renderScaleFor(logicalWidth_, logicalHeight_, whole, false) == whole) {
        // A buffer scale stretches by whole numbers only: the screen's scale, rounded.
        bufferScale_ = whole;
        pixelWidth_ = logicalWidth_ * bufferScale_;
        pixelHeight_ = logicalHeight_ * bufferScale_;
        wl_surface_set_buffer_scale(surface_, bufferScale_);
    } else {
        // Nothing can stretch a smaller picture over the output: its still alone, at the top left.
        stillOnly_ = true;
        const Size drawn = renderPixelsOf(screen);
        // Capped at the logical size, since without a buffer scale or a viewport one buffer pixel
        // covers one logical unit; the still then fills the top left.
        pixelWidth_ = static_cast<int>(std::min<double>(logicalWidth_, drawn.width));
        pixelHeight_ = static_cast<int>(std::min<double>(logicalHeight_, drawn.height));
        tellRenderBound(screen.monitorName, own, {double(pixelWidth_), double(pixelHeight_)}, false);
    }
}

// Releases the still's buffer and mapping, then the extensions on the surface, then the role
// object before its wl_surface, and nulls each pointer so a second call destroys nothing twice.
void LayerSurface::destroy() {
    if (still_) wl_buffer_destroy(still_);
    if (stillMemory_) munmap(stillMemory_, stillBytes_);
    if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_) wp_viewport_destroy(viewport_);
    if (layerSurface_) zwlr_layer_surface_v1_destroy(layerSurface_);
    if (surface_) wl_surface_destroy(surface_);
    still_ = nullptr, stillMemory_ = nullptr, fractional_ = nullptr, viewport_ = nullptr;
    layerSurface_ = nullptr, surface_ = nullptr;
    // Flushed at once so the destroy requests reach the compositor even when no later turn of the
    // event loop follows.
    wl_display_flush(layer_.display());
}

// Acks every configure with its serial, as the protocol requires before the next commit, but keeps
// only the first size.
void LayerSurface::configure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
                             std::uint32_t height) {
    auto& self = *static_cast<LayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    // A later size comes with the output's own change, which rebuilds the desktop's surfaces.
    // One beyond what a size can be (2^31 and up) counts as none, like 0.
    if (!self.configured_) {
        // Example: a width of 3000000000 is above INT32_MAX, so it becomes 0 and sizeBuffers falls
        // back to the screen's width.
        self.logicalWidth_ = width <= INT32_MAX ? static_cast<int>(width) : 0;
        self.logicalHeight_ = height <= INT32_MAX ? static_cast<int>(height) : 0;
    }
    // Set after the size, so the constructor's roundtrip loop stops once the first configure has
    // been read.
    self.configured_ = true;
}

void LayerSurface::closed(void* data, zwlr_layer_surface_v1*) {
    // Only flagged here; the constructor turns it into DisplayGone, and isViewable is false from
    // then on.
    static_cast<LayerSurface*>(data)->closed_ = true;
}

// Stores the compositor's preference in 120ths (180 is 1.5) and passes it to the layer together
// with this surface's output.
void LayerSurface::preferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
    auto& self = *static_cast<LayerSurface*>(data);
    self.preferredScale120_ = static_cast<int>(scale120);
    self.layer_.preferredScaleChanged(self.output_, self.preferredScale120_);
}

// Runs when the compositor stops reading the still, usually after a target's buffer replaces it;
// the still's buffer and mapping are freed then, and a release for any other buffer is ignored.
void LayerSurface::stillReleased(void* data, wl_buffer* buffer) {
    auto& self = *static_cast<LayerSurface*>(data);
    if (self.still_ != buffer) return;
    wl_buffer_destroy(buffer);
    munmap(self.stillMemory_, self.stillBytes_);
    self.still_ = nullptr;
    self.stillMemory_ = nullptr;
}

// Backs the still with a memfd, maps it, fills it through copyStill and wraps it in a one-buffer
// wl_shm pool. The pool and the descriptor are released right after the buffer is made, while the
// mapping stays until stillReleased or destroy. An attach, whole-buffer damage and a commit show
// it.
void LayerSurface::commitStill(const Image* still) {
    // Example: 2880x1620 pixels at 4 bytes make 18662400 bytes; fitsShmPool rejects anything past
    // INT32_MAX, since the pool size is a 32-bit int.
    stillBytes_ = static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_) * 4;
    if (!fitsShmPool(pixelWidth_, pixelHeight_, 1))
        throw std::runtime_error("the desktop surface's still is too large for a wl_shm pool");
    const int memory = memfd_create("zorvik-still", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, static_cast<off_t>(stillBytes_)) != 0) {
        // The descriptor is closed before throwing, so a failed truncate leaks nothing.
        if (memory >= 0) close(memory);
        throw std::runtime_error(std::string("the desktop surface's still cannot be made: ") + std::strerror(errno));
    }
    void* mapped = mmap(nullptr, stillBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (mapped == MAP_FAILED) {
        close(memory);
        throw std::runtime_error(std::string("the desktop surface's still cannot be mapped: ") + std::strerror(errno));
    }
    stillMemory_ = mapped;
    copyStill(still, static_cast<std::uint32_t*>(mapped), pixelWidth_, pixelHeight_);
    wl_shm_pool* pool = wl_shm_create_pool(layer_.globals().shm, memory, static_cast<std::int32_t>(stillBytes_));
    still_ = wl_shm_pool_create_buffer(pool, 0, pixelWidth_, pixelHeight_, pixelWidth_ * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(memory);
    static const wl_buffer_listener listener{stillReleased};
    wl_buffer_add_listener(still_, &listener, this);
    wl_surface_attach(surface_, still_, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, pixelWidth_, pixelHeight_);
    wl_surface_commit(surface_);
    wl_display_flush(layer_.display());
    committed_ = true;
}

// A still-only surface gets unseenTarget in place of one that would draw over its still.
std::unique_ptr<PresentTarget> LayerSurface::makeTarget(gpu::RenderBackend backend) {
    if (stillOnly_) return unseenTarget(backend);
    if (backend == gpu::RenderBackend::gl) {
        // Drawn and presented on the main thread, whose loop dispatches the frame callbacks.
        try {
            auto target = std::make_unique<GlSurfaceTarget>(gpu::sharedDevice(), surface_, pixelWidth_, pixelHeight_);
            // The lambda holds self_ weakly: if the target outlives the surface, lock yields null
            // or a cleared pointer and the notice is dropped.
            target->onStalled = [weak = std::weak_ptr<LayerSurface*>(self_)](bool stalled) {
                if (const auto self = weak.lock(); self && *self) (*self)->setStalled(stalled);
            };
            return target;
        } catch (const gpu::GpuError& error) {
            throw std::runtime_error(std::string("no GL target for the Wayland desktop surface: ") + error.what());
        }
    }
    const WaylandDesktopLayer::Globals g = layer_.globals();
    // Two buffers, so one can be drawn into while the compositor holds the other.
    auto target = std::make_unique<ShmBufferTarget>(g.display, g.shm, surface_, pixelWidth_, pixelHeight_, 2);
    // Both notices come from the render thread; the layer and the surface are the main thread's.
    target->onEventsRead = layer_.eventsReadNotice();
    // The stall notice hops to the main thread through dispatchMain, and the weak pointer is
    // locked only after the hop, when the surface may already be gone.
    target->onStalled = [weak = std::weak_ptr<LayerSurface*>(self_)](bool stalled) {
        dispatchMain([weak, stalled] {
            if (const auto self = weak.lock(); self && *self) (*self)->setStalled(stalled);
        });
    };
    return target;
}

// Marks the surface closed only when the departing output is its own, which makes isViewable
// false.
void LayerSurface::outputGone(wl_output* output) {
    if (output == output_) closed_ = true;
}

void LayerSurface::setCoveredByToplevel(bool covered) {
    coveredByToplevel_ = covered;
    reportCovered();
}

// Defers setCoveredByToplevel to the main queue and checks there, through the weak self_, that the
// surface still exists.
void LayerSurface::reportCoveredSoon(bool coveredByToplevel) {
    dispatchMain([weak = std::weak_ptr<LayerSurface*>(self_), coveredByToplevel] {
        if (const auto self = weak.lock(); self && *self) (*self)->setCoveredByToplevel(coveredByToplevel);
    });
}

void LayerSurface::setStalled(bool stalled) {
    stalled_ = stalled;
    reportCovered();
}

// Covered when a toplevel hides it, its target is stalled or it shows only its still. The first
// call always passes the state to onCovered if one is set; later calls pass only a change, so each
// transition is told once.
void LayerSurface::reportCovered() {
    const bool covered = coveredByToplevel_ || stalled_ || stillOnly_;
    if (reported_ && covered == reportedCovered_) return;
    reported_ = true;
    reportedCovered_ = covered;
    if (onCovered) onCovered(covered);
}

}  // namespace zorvik::desktop::wayland

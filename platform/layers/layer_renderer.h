#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/layers/damage_tracker.h"
#include "platform/layers/layer.h"
#include "platform/layers/render_tree.h"
#include "platform/layers/texture_cache.h"

namespace zorvik {

namespace gpu {
class CommandBuffer;
class RenderPipeline;
class WindowSurface;
}  // namespace gpu

// Composites a layer tree at a host time into a BGRA8 target: its own texture, or a Surface.
// Colours are premultiplied; image and surface contents tagged Display P3 or sRGB are converted
// to the output space. The target keeps the previous frame, and a frame repaints only the
// pixels whose presented values changed since then (and draws nothing, with no GL work at all,
// when nothing changed); the result equals a full redraw.
//
// The root's superlayer space maps to target pixels with y growing upwards (origin at the
// bottom-left); give a host layer geometryFlipped for a top-left origin below it.
//
// Main thread only, like the layers and the device.
class LayerRenderer {
public:
    struct FrameStats {
        bool drew = false;           // false: nothing changed, nothing was sent to the GPU
        bool full = false;           // the whole target was repainted
        int damageRects = 0;
        long long damagedPixels = 0;
        int drawCalls = 0;
        int offscreenPasses = 0;
        int layers = 0;              // visible layers in the frame
    };

    // A renderer with a texture of its own; throws std::invalid_argument for a size below 1 and
    // gpu::GpuError when the texture cannot be made.
    LayerRenderer(std::shared_ptr<gpu::Device> device, int width, int height,
                  ColorSpace outputSpace = ColorSpace::sRGB());
    // A renderer drawing into a surface, in the surface's colour space.
    LayerRenderer(std::shared_ptr<gpu::Device> device, SurfaceRef target);
    ~LayerRenderer();
    LayerRenderer(const LayerRenderer&) = delete;
    LayerRenderer& operator=(const LayerRenderer&) = delete;

    // Draws the tree as presented at hostTime (CLOCK_MONOTONIC seconds) and commits the work.
    FrameStats render(const Layer& root, double hostTime);
    // The next frame repaints every pixel.
    void invalidate();
    // With tracking off every frame is a full redraw (a reference to compare against).
    void setDamageTracking(bool on) { damageTracking_ = on; }

    // The host time after hostTime at which the tree next presents a new value (hostTime itself
    // while something changes continuously); nothing when no animation will change it. Writes
    // to layers are not foreseen: a caller that writes renders anyway.
    static std::optional<double> nextChangeTime(const Layer& root, double hostTime);

    const std::shared_ptr<gpu::Texture>& target() const { return target_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const ColorSpace& outputSpace() const { return outputSpace_; }
    // Reads the target back (after the GPU has finished): BGRA, premultiplied, top row first,
    // tagged with the output space.
    ImageRef readImage() const;
    // Copies the target into a window and swaps its buffers.
    void present(const std::shared_ptr<gpu::WindowSurface>& window);

    const FrameStats& lastFrame() const { return stats_; }
    const TextureCache& textureCache() const { return textures_; }

private:
    class Painter;
    friend class Painter;
    void loadPipelines();
    void updateShownSurfaces();

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::Texture> target_;
    SurfaceRef targetSurface_;
    int width_ = 0;
    int height_ = 0;
    ColorSpace outputSpace_;
    bool damageTracking_ = true;
    RenderTree tree_;
    DamageTracker damage_;
    TextureCache textures_;
    std::uint64_t frame_ = 0;
    FrameStats stats_;
    std::shared_ptr<const gpu::RenderPipeline> over_, additive_, multiplyFirst_, multiplySecond_, replace_;
    std::vector<std::shared_ptr<gpu::Texture>> groupTextures_;  // offscreen targets for reuse
    std::map<std::uint64_t, gpu::Surface::ShowToken> shown_;     // surfaces on screen, by id
    std::vector<SurfaceRef> shownNow_;
    std::shared_ptr<gpu::Texture> placeholder_;
};

}  // namespace zorvik

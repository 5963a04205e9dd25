#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/color_conversion.h"
#include "platform/layers/frame_bookkeeping.h"
#include "platform/layers/frame_driver.h"
#include "platform/layers/gl/layer_shaders.h"
#include "platform/layers/gl/texture_cache.h"
#include "platform/layers/layer.h"
#include "platform/layers/present_target.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

namespace gpu {
class CommandBuffer;
class RenderPipeline;
}  // namespace gpu

class GlTextureTarget;

// Composites a layer tree at a host time into a BGRA8 target: its own texture, a Surface, or the
// textures of a present target (a window's).
// Colours are premultiplied; image and surface contents tagged Display P3 or sRGB are converted
// to the output space. The target keeps the previous frame, and a frame repaints only the
// pixels whose presented values changed since then (and draws nothing, with no GL work at all,
// when nothing changed); the result equals a full redraw. When the same root shows the same
// change count as last frame and no animation can have moved since, the tree is not even
// walked. What an opaque layer covers is not drawn.
//
// The root's superlayer space maps to target pixels with y growing upwards (origin at the
// bottom-left); give a host layer geometryFlipped for a top-left origin below it.
//
// A window's target has two textures and each frame goes to the one not presented last, so a
// frame can be drawn while the previous one is still on its way to the window. Each texture
// remembers what changed in the frames drawn since it last received one and repaints that too,
// so whichever texture is drawn holds the latest frame.
//
// Main thread only, like the layers and the device.
class LayerRenderer {
public:
    using FrameStats = zorvik::FrameStats;

    // A renderer with a texture of its own; throws std::invalid_argument for a size below 1 and
    // gpu::GpuError when the texture cannot be made.
    LayerRenderer(std::shared_ptr<gpu::Device> device, int width, int height,
                  ColorSpace outputSpace = ColorSpace::sRGB());
    // A renderer drawing into a surface, in the surface's colour space.
    LayerRenderer(std::shared_ptr<gpu::Device> device, SurfaceRef target);
    // A renderer drawing into the textures of `target`, which must outlive it; throws
    // std::invalid_argument when its buffers are not textures. The caller presents each drawn
    // frame's buffer (drawnBuffer()).
    LayerRenderer(std::shared_ptr<gpu::Device> device, PresentTarget& target,
                  ColorSpace outputSpace = ColorSpace::sRGB());
    ~LayerRenderer();
    LayerRenderer(const LayerRenderer&) = delete;
    LayerRenderer& operator=(const LayerRenderer&) = delete;

    // Draws the tree as presented at hostTime (CLOCK_MONOTONIC seconds) and commits the work.
    FrameStats render(const Layer& root, double hostTime);
    // The next frame repaints every pixel.
    void invalidate();
    // With tracking off every frame is a full redraw (a reference to compare against).
    void setDamageTracking(bool on) { damageTracking_ = on; }
    // With culling off every layer is drawn, covered or not (a reference to compare against).
    void setOpaqueCulling(bool on) { opaqueCulling_ = on; }
    // 1 (the default) or 2 targets, for a renderer with a texture of its own; set it before the
    // first frame. Throws std::invalid_argument for other counts or another target.
    void setTargetCount(int count);
    int targetCount() const { return presentTarget_->bufferCount(); }
    // The buffer of the present target the last drawn frame went into.
    int drawnBuffer() const { return current_; }
    // The bytes shape rasters may keep on the GPU (the least recently used go first).
    void setShapeCacheBudget(std::size_t bytes) { textures_.setShapeBudget(bytes); }

    // The host time after hostTime at which the tree next presents a new value; nothing when no
    // animation will change it. A value that changes continuously asks for its animation's
    // preferred frame rate (the next tick of that rate), or for hostTime itself without one.
    // Writes to layers are not foreseen: a caller that writes renders anyway (a host learns of
    // them from the root's change count and the transaction commits).
    static std::optional<double> nextChangeTime(const Layer& root, double hostTime);

    // The target holding the last drawn frame.
    const std::shared_ptr<gpu::Texture>& target() const { return target_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const ColorSpace& outputSpace() const { return outputSpace_; }
    // Reads the target back (after the GPU has finished): BGRA, premultiplied, top row first,
    // tagged with the output space.
    ImageRef readImage() const;
    const FrameStats& lastFrame() const { return stats_; }
    // The rectangles (target pixels, top row first) the last drawn frame changed, what a present
    // sends; empty means the whole target.
    const std::vector<gpu::Region>& damageRectangles() const { return presentDamage_; }
    const TextureCache& textureCache() const { return textures_; }
    // Bytes of the offscreen group textures kept for reuse.
    std::size_t offscreenByteCount() const;

private:
    class Painter;
    friend class Painter;
    enum class Blend : std::uint8_t { over, additive, multiplyFirst, multiplySecond, replace };
    const std::shared_ptr<const gpu::RenderPipeline>& pipeline(const LayerProgramOptions& options, Blend blend);
    const ColorConversion& conversionFrom(const ColorSpace& space);
    bool unchangedSinceLastFrame(const Layer& root, double hostTime) const;

    std::shared_ptr<gpu::Device> device_;
    std::unique_ptr<GlTextureTarget> ownTarget_;  // when the renderer draws into textures of its own
    PresentTarget* presentTarget_ = nullptr;     // the target the frames go to
    int current_ = 0;                            // its buffer of the last drawn frame
    std::shared_ptr<gpu::Texture> target_;       // that buffer's texture
    int width_ = 0;
    int height_ = 0;
    ColorSpace outputSpace_;
    bool damageTracking_ = true;
    bool opaqueCulling_ = true;
    RenderTree tree_;
    FrameDriver driver_;
    TextureCache textures_;
    std::uint64_t frame_ = 0;
    FrameStats stats_;
    std::vector<gpu::Region> presentDamage_;  // what the last drawn frame changed
    // One pipeline per program option set and blend, made on first use (the device compiles
    // each program's source once per process); keyed by options.key() and the blend.
    std::unordered_map<std::uint32_t, std::shared_ptr<const gpu::RenderPipeline>> pipelines_;
    // Conversions from the contents' spaces to the output, worked out once per space.
    std::vector<std::pair<ColorSpace, ColorConversion>> conversions_;
    TreeChangeSignal signal_;  // of the last walked frame
    // Offscreen group targets for reuse, with the render time they were last used at; those
    // idle for a few seconds are released.
    struct PooledTexture {
        std::shared_ptr<gpu::Texture> texture;
        double lastUsed = 0;
    };
    std::vector<PooledTexture> groupTextures_;
    double frameTime_ = 0;
    ShownSurfaces shown_;
    std::shared_ptr<gpu::Texture> placeholder_;
};

}  // namespace zorvik

#pragma once

// The GPU background: the theme's master, cut to the band of rows the view can show, drawn
// every frame through a 16 × 32 grid whose corners the scene's warps move, into a BGRA8 target
// (an offscreen texture, or one presented to a window). It shares the reference renderer's placement,
// warp offsets and mesh shader.
//
// This file is built into its own library above the reference renderer (core/reference), which the
// rest of the layer tree does not link.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/reference/scene_mesh.h"
#include "core/package/loaded_scene.h"
#include "platform/graphics/image.h"

namespace zorvik {

class SceneRenderer;

namespace gpu {
class Device;
class WindowSurface;
}  // namespace gpu

// Where a background frame goes: a BGRA8 render-target texture, and the window it is presented
// to (none for an offscreen target). A layer without a target has no drawable.
class MetalLayer {
public:
    struct Drawable {
        std::shared_ptr<gpu::Texture> texture;
        std::shared_ptr<gpu::WindowSurface> surface;  // none: the texture is the result
    };

    MetalLayer() = default;  // no target
    // An offscreen target of width × height pixels. Throws gpu::GpuError.
    static std::shared_ptr<MetalLayer> offscreen(const std::shared_ptr<gpu::Device>& device, int width, int height);
    // Frames drawn into a texture of the window's size, then presented.
    static std::shared_ptr<MetalLayer> window(std::shared_ptr<gpu::Device> device,
                                              std::shared_ptr<gpu::WindowSurface> surface);

    // The texture for the next frame; none without a target (or when one cannot be made).
    std::optional<Drawable> nextDrawable();

    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::WindowSurface> surface;
};

class MetalBackground {
public:
    static constexpr int columns = 16;
    static constexpr int rows = 32;
    static constexpr int vertexCount = columns * rows * 6;  // 3,072

    // Throws MotionError::unsupported (no device, or off the main thread), the pipeline's build
    // error, MotionError::invalid (no master, or no band to cut) or MotionError::exportFailed
    // (the upload).
    MetalBackground(std::shared_ptr<const LoadedScene> theme, bool fitArtwork, double width, double height);
    ~MetalBackground();
    MetalBackground(const MetalBackground&) = delete;
    MetalBackground& operator=(const MetalBackground&) = delete;

    // Submits one frame at scene time t; false when nothing was drawn (no drawable, a vertex
    // beyond float range, a GPU object that could not be made). The completion then never
    // runs; otherwise it runs on the main queue once the GPU finished, with whether it succeeded.
    bool render(MetalLayer& layer, std::function<void(bool)> completion, double width, double height, double time);

    // The frame's triangles, three vertices each, row by row; none when a vertex is not finite
    // as a 32-bit float.
    std::optional<std::vector<SceneMesh::Vertex>> vertices(double width, double height, double time) const;

    std::unique_ptr<SceneMesh> mesh;
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<gpu::Texture> texture;
    ImageRef crop;
    Rect sourceRect;  // master pixels: x 0, the band's first row, full width, its rows
    Size imageSize;
};

}  // namespace zorvik

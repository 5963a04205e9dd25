#pragma once

// The GPU mesh warp: an image laid over a grid of columns × rows cells whose vertices the caller
// moves, rendered on the shared GPU device into an RGBA8 target, waited for, and read back as an
// ordinary image (premultiplied sRGB RGBA, top row first). All GL lives behind platform/gpu.
//
// A mesh is used by one thread at a time (its sources, target and pixels take no locks), on any
// thread. A mesh made on the main thread draws on the shared device, which the main thread keeps
// (the GL compositor and the zones drive it there), so it stays on the main thread: elsewhere it
// throws MotionError::unsupported without touching GL. A mesh made on any other thread (a render
// thread of the reference renderer) draws on a second device that the meshes of those threads share;
// each warp holds it under a lock and lets it go afterwards, so such a mesh may move between
// threads and several such meshes draw one after another.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "platform/gpu/gpu_types.h"
#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class Device;
class RenderPipeline;
class Texture;
}  // namespace gpu

class SceneMesh {
public:
    // What the vertex shader reads from storage buffer 0 by gl_VertexID.
    struct Vertex {
        std::array<float, 2> position;  // clip space: −1 left … +1 right, +1 top … −1 bottom
        std::array<float, 2> uv;        // (0, 0) top left of the source, (1, 1) bottom right
    };
    static_assert(sizeof(Vertex) == 16);

    // The device and the mesh pipeline, built once per process.
    struct Shared {
        std::shared_ptr<gpu::Device> device;
        std::shared_ptr<const gpu::RenderPipeline> pipeline;

        // The shared device and a pipeline of the mesh shader for the colour format. Throws
        // MotionError::unsupported when there is no device, the compiler's error otherwise.
        static Shared make(gpu::PixelFormat pixelFormat);
        // Builds the process-wide RGBA8 pair on first use; throws the error its one build
        // failed with, every time.
        static void check();

        // Test seam: where make() and the meshes of other threads get their device (by
        // default the shared device, and a device of their own off the main thread). Only
        // before the first mesh.
        using DeviceFactory = std::shared_ptr<gpu::Device> (*)();
        static void setDeviceFactory(DeviceFactory factory);
    };

    using VertexFunction = std::function<Point(double u, double v)>;

    // Throws the recorded error of the build of its pair (the shared one on the main thread,
    // the other threads' one elsewhere).
    SceneMesh();
    ~SceneMesh();
    SceneMesh(const SceneMesh&) = delete;
    SceneMesh& operator=(const SceneMesh&) = delete;

    // The source texture of an image, uploaded once per image id. Throws MotionError::exportFailed.
    std::shared_ptr<gpu::Texture> texture(const Image& image);

    // The warped pixels of `rect` (the caller's pixel space, top-left origin) as an image of
    // ceil(rect.width) × ceil(rect.height). vertex(u, v) is called with u = k / columns and
    // v = j / rows. Throws MotionError::exportFailed (sizes not positive or not finite, GPU
    // failures) or MotionError::unsupported (a main-thread mesh on another thread).
    ImageRef warp(const ImageRef& image, int columns, int rows, const VertexFunction& vertex, const Rect& rect);
    // The warp of the rectangle the deformed grid covers on a canvas of the given pixel size;
    // none, without GPU work, when the grid misses the canvas.
    std::optional<std::pair<ImageRef, Rect>> warpedPatch(const ImageRef& image, int columns, int rows,
                                                         double canvasWidth, double canvasHeight,
                                                         const VertexFunction& vertex);
    // The warp onto the whole canvas (0, 0, ceil(width), ceil(height)).
    ImageRef warpCanvas(const ImageRef& image, int columns, int rows, double width, double height,
                        const VertexFunction& vertex);

    // The integral rectangle a deformed grid covers, grown by one pixel, inside the integral
    // canvas; none when it misses the canvas or a vertex is not finite as a 32-bit float.
    static std::optional<Rect> destinationRect(int columns, int rows, const VertexFunction& vertex,
                                               double canvasWidth, double canvasHeight);

    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<const gpu::RenderPipeline> pipeline;
    std::map<std::uint64_t, std::shared_ptr<gpu::Texture>> sources;  // by image id
    std::shared_ptr<gpu::Texture> output;  // the last warp's target, reused while its size holds
    std::vector<std::uint8_t> storage;     // the last warp's pixels, width × height × 4

private:
    class DeviceUse;
    bool offMainThread_ = false;  // drawn on the other threads' device
    std::shared_ptr<gpu::Texture> upload(const Image& image);
    ImageRef render(const ImageRef& image, int columns, int rows, const VertexFunction& vertex, Point origin,
                    int width, int height);
};

}  // namespace zorvik

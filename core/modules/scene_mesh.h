#pragma once

// The GPU mesh warp: an image laid over a grid of columns × rows cells whose vertices the caller
// moves, rendered on the shared GPU device into an RGBA8 target, waited for, and read back as an
// ordinary image (premultiplied sRGB RGBA, top row first). All GL lives behind platform/gpu.
//
// The device belongs to the main thread (MainQueue::isMainThread); a mesh asked to do GPU work
// on any other thread throws MotionError::unsupported without touching GL.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/geometry.h"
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

        // Test seam: where make() gets its device (the shared device by default). Only
        // before the first mesh.
        using DeviceFactory = std::shared_ptr<gpu::Device> (*)();
        static void setDeviceFactory(DeviceFactory factory);
    };

    using VertexFunction = std::function<Point(double u, double v)>;

    // Throws the recorded error of the shared build, or MotionError::unsupported off the main
    // thread.
    SceneMesh();
    ~SceneMesh();
    SceneMesh(const SceneMesh&) = delete;
    SceneMesh& operator=(const SceneMesh&) = delete;

    // The source texture of an image, uploaded once per image id. Throws MotionError::exportFailed.
    std::shared_ptr<gpu::Texture> texture(const Image& image);

    // The warped pixels of `rect` (the caller's pixel space, top-left origin) as an image of
    // ceil(rect.width) × ceil(rect.height). vertex(u, v) is called with u = k / columns and
    // v = j / rows. Throws MotionError::exportFailed (sizes not positive or not finite, GPU
    // failures) or MotionError::unsupported (off the main thread).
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
    ImageRef render(const ImageRef& image, int columns, int rows, const VertexFunction& vertex, Point origin,
                    int width, int height);
};

}  // namespace zorvik

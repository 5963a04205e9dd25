#include "core/reference/scene_mesh.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <mutex>

#include "base/dispatch.h"
#include "platform/graphics/image_drawing.h"
#include "core/package/motion_error.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// Vertices come from storage buffer 0 by vertex id (two vec2s, 16 bytes each); the fragment
// samples the source with the bound linear clamp-to-edge sampler and passes premultiplied
// colour through unchanged. No uniforms, no blending.
const char* const kMeshShader = R"(
struct MeshVertex { vec2 position; vec2 uv; };
layout(std430, binding = 0) readonly buffer MeshVertices { MeshVertex meshVertices[]; };
VARYING vec2 meshUV;
#ifdef ZORVIK_VERTEX
void meshVertex() {
    MeshVertex v = meshVertices[gl_VertexID];
    gl_Position = vec4(v.position, 0.0, 1.0);
    meshUV = v.uv;
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D meshSource;
layout(location = 0) out vec4 meshColor;
void meshFragment() { meshColor = texture(meshSource, meshUV); }
#endif
)";

// The test seam's factory; none: the defaults below.
SceneMesh::Shared::DeviceFactory deviceFactory = nullptr;

std::shared_ptr<gpu::Device> mainThreadDevice() {
    return deviceFactory ? deviceFactory() : sharedMetalDevice();
}
std::shared_ptr<gpu::Device> otherThreadsDevice() {
    return deviceFactory ? deviceFactory() : gpu::Device::create();
}

SceneMesh::Shared makePair(std::shared_ptr<gpu::Device> (*device)(), gpu::PixelFormat pixelFormat) {
    SceneMesh::Shared shared;
    try {
        shared.device = device();
    } catch (const gpu::GpuError&) {
        throw MotionError::unsupported();
    }
    if (!shared.device) throw MotionError::unsupported();
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = shared.device->makeLibrary(kMeshShader);
    descriptor.vertexFunction = "meshVertex";
    descriptor.fragmentFunction = "meshFragment";
    descriptor.colorFormat = pixelFormat;
    descriptor.blend = gpu::BlendState::off();  // folded triangles: the later one replaces
    shared.pipeline = shared.device->makeRenderPipeline(descriptor);
    return shared;
}

// One build of a process-wide pair: the pair or the error it failed with.
struct SharedState {
    std::once_flag once;
    SceneMesh::Shared pair;
    std::exception_ptr error;
};

const SceneMesh::Shared& builtPair(SharedState& state, std::shared_ptr<gpu::Device> (*device)()) {
    std::call_once(state.once, [&] {
        try {
            state.pair = makePair(device, gpu::PixelFormat::rgba8Unorm);
        } catch (...) {
            state.error = std::current_exception();
        }
    });
    if (state.error) std::rethrow_exception(state.error);
    return state.pair;
}

const SceneMesh::Shared& sharedPair() {
    static SharedState state;
    return builtPair(state, mainThreadDevice);
}

// The pair of the meshes of every thread but the main one, and the lock under which one thread
// at a time drives its device. The shared device cannot serve them: the main thread keeps its
// context current for as long as the process runs.
std::mutex otherThreadsLock;

const SceneMesh::Shared& otherThreadsPair() {
    // Never destroyed, like the shared device: tearing a GL context down during static
    // destruction races the driver's own threads.
    static SharedState* state = new SharedState;
    std::lock_guard lock(otherThreadsLock);
    const SceneMesh::Shared& pair = builtPair(*state, otherThreadsDevice);
    pair.device->releaseCurrent();
    return pair;
}

// A whole-pixel size from a length: ceil, positive and representable, else an export failure.
int pixelSize(double length) {
    const double whole = std::ceil(length);
    if (!(whole >= 1 && whole <= INT_MAX)) throw MotionError::exportFailed();
    return static_cast<int>(whole);
}

bool finiteAsFloat(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

}  // namespace

// The GPU work of one step of a mesh. A main-thread mesh may only work on the main thread, whose
// device is always its own there; any other mesh holds the other threads' device for the step and
// lets it go again, so that the next step may come from any thread.
class SceneMesh::DeviceUse {
public:
    explicit DeviceUse(const SceneMesh& mesh) : mesh_(mesh) {
        if (!mesh.offMainThread_) {
            if (!MainQueue::shared().isMainThread()) throw MotionError::unsupported();
            return;
        }
        otherThreadsLock.lock();
    }
    ~DeviceUse() {
        if (!mesh_.offMainThread_) return;
        mesh_.device->releaseCurrent();
        otherThreadsLock.unlock();
    }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

private:
    const SceneMesh& mesh_;
};

SceneMesh::Shared SceneMesh::Shared::make(gpu::PixelFormat pixelFormat) {
    return makePair(mainThreadDevice, pixelFormat);
}

void SceneMesh::Shared::check() { sharedPair(); }

void SceneMesh::Shared::setDeviceFactory(DeviceFactory factory) { deviceFactory = factory; }

SceneMesh::SceneMesh() : offMainThread_(!MainQueue::shared().isMainThread()) {
    const Shared& pair = offMainThread_ ? otherThreadsPair() : sharedPair();
    device = pair.device;
    pipeline = pair.pipeline;
}

SceneMesh::~SceneMesh() {
    if (!offMainThread_) return;
    // The other threads' device outlives every mesh: its textures go back now, while it is held,
    // rather than at whatever use of it comes next.
    try {
        const DeviceUse use(*this);
        device->waitUntilIdle();
        sources.clear();
        output.reset();
    } catch (const std::exception&) {
        // Left to the device's next use.
    }
}

std::shared_ptr<gpu::Texture> SceneMesh::texture(const Image& image) {
    const DeviceUse use(*this);
    return upload(image);
}

std::shared_ptr<gpu::Texture> SceneMesh::upload(const Image& image) {
    if (const auto found = sources.find(image.id()); found != sources.end()) return found->second;
    const int w = image.width(), h = image.height();
    // Premultiplied sRGB bytes as the shader samples them: the image's own rows when it already
    // is RGBA or BGRA premultiplied sRGB, otherwise drawn (and converted) into a bitmap.
    const bool srgb = image.colorSpace().name == ColorSpace::Name::sRGB;
    const bool rgba = srgb && image.pixelFormat() == PixelFormat::rgba8 &&
                      image.alphaInfo() == AlphaInfo::premultipliedLast;
    const bool bgra = srgb && image.pixelFormat() == PixelFormat::bgra8 &&
                      (image.alphaInfo() == AlphaInfo::premultipliedFirst || image.alphaInfo() == AlphaInfo::noneSkipFirst);
    std::shared_ptr<gpu::Texture> texture;
    try {
        gpu::TextureDescriptor descriptor;
        descriptor.format = rgba ? gpu::PixelFormat::rgba8Unorm : gpu::PixelFormat::bgra8Unorm;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.usage = gpu::TextureUsage::shaderRead;
        texture = device->makeTexture(descriptor);
        if (rgba || (bgra && image.alphaInfo() == AlphaInfo::premultipliedFirst)) {
            texture->replace(image.data(), image.bytesPerRow());
        } else {
            const auto bitmap = drawnBitmap(image, w, h, {0, 0, double(w), double(h)}, InterpolationQuality::none);
            texture->replace(bitmap->data(), bitmap->bytesPerRow());
        }
    } catch (const Error&) {
        throw MotionError::exportFailed();
    }
    sources.emplace(image.id(), texture);
    return texture;
}

std::optional<Rect> SceneMesh::destinationRect(int columns, int rows, const VertexFunction& vertex,
                                               double canvasWidth, double canvasHeight) {
    if (columns < 0 || rows < 0) return std::nullopt;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int j = 0; j <= rows; ++j) {
        for (int k = 0; k <= columns; ++k) {
            const Point p = vertex(columns ? double(k) / columns : 0, rows ? double(j) / rows : 0);
            if (!finiteAsFloat(p.x) || !finiteAsFloat(p.y)) return std::nullopt;
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const double left = std::max(std::floor(minX - 1), 0.0), top = std::max(std::floor(minY - 1), 0.0);
    const double right = std::min(std::ceil(maxX + 1), std::ceil(canvasWidth));
    const double bottom = std::min(std::ceil(maxY + 1), std::ceil(canvasHeight));
    if (!(right > left && bottom > top)) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

ImageRef SceneMesh::warp(const ImageRef& image, int columns, int rows, const VertexFunction& vertex,
                         const Rect& rect) {
    const int w = pixelSize(rect.width), h = pixelSize(rect.height);
    return render(image, columns, rows, vertex, {rect.minX(), rect.minY()}, w, h);
}

std::optional<std::pair<ImageRef, Rect>> SceneMesh::warpedPatch(const ImageRef& image, int columns, int rows,
                                                                double canvasWidth, double canvasHeight,
                                                                const VertexFunction& vertex) {
    const auto rect = destinationRect(columns, rows, vertex, canvasWidth, canvasHeight);
    if (!rect) return std::nullopt;
    return std::make_pair(warp(image, columns, rows, vertex, *rect), *rect);
}

ImageRef SceneMesh::warpCanvas(const ImageRef& image, int columns, int rows, double width, double height,
                               const VertexFunction& vertex) {
    return render(image, columns, rows, vertex, {0, 0}, pixelSize(width), pixelSize(height));
}

ImageRef SceneMesh::render(const ImageRef& image, int columns, int rows, const VertexFunction& vertex, Point origin,
                           int width, int height) {
    const DeviceUse use(*this);
    if (columns < 0 || rows < 0) throw MotionError::exportFailed();
    const auto source = upload(*image);
    try {
        if (!output || output->width() != width || output->height() != height) {
            gpu::TextureDescriptor descriptor;
            descriptor.format = gpu::PixelFormat::rgba8Unorm;
            descriptor.width = width;
            descriptor.height = height;
            descriptor.usage = gpu::TextureUsage::renderTarget;
            output = device->makeTexture(descriptor);
            storage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        }

        // Grid positions normalised by the whole-pixel target size, row-major.
        const int across = columns + 1;
        std::vector<Vertex> grid(static_cast<std::size_t>(across) * static_cast<std::size_t>(rows + 1));
        for (int j = 0; j <= rows; ++j) {
            const double v = rows ? double(j) / rows : 0;
            for (int k = 0; k <= columns; ++k) {
                const double u = columns ? double(k) / columns : 0;
                const Point p = vertex(u, v);
                grid[static_cast<std::size_t>(j * across + k)] = {
                    {static_cast<float>(2 * (p.x - origin.x) / width - 1),
                     static_cast<float>(1 - 2 * (p.y - origin.y) / height)},
                    {static_cast<float>(u), static_cast<float>(v)}};
            }
        }
        // Two triangles per cell: top-left, bottom-left, bottom-right; top-left, bottom-right,
        // top-right. Later cells land on top where the grid folds.
        std::vector<Vertex> triangles;
        triangles.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 6);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const int i = r * across + c;
                for (int index : {i, i + across, i + across + 1, i, i + across + 1, i + 1})
                    triangles.push_back(grid[static_cast<std::size_t>(index)]);
            }
        }

        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = output;
        pass.loadAction = gpu::LoadAction::clear;
        pass.storeAction = gpu::StoreAction::store;
        gpu::RenderCommandEncoder* encoder = commands->makeRenderCommandEncoder(pass);
        if (!encoder) throw MotionError::exportFailed();
        encoder->setRenderPipeline(pipeline);
        if (!triangles.empty()) {
            encoder->setStorageBytes(0, triangles.data(), triangles.size() * sizeof(Vertex));
            encoder->setTexture(0, source, gpu::SamplerDescriptor::linearClamp());
            encoder->draw(gpu::PrimitiveType::triangle, 0, static_cast<int>(triangles.size()));
        }
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        if (commands->status() != gpu::CommandBufferStatus::completed) throw MotionError::exportFailed();
        output->getBytes(storage.data(), static_cast<std::size_t>(width) * 4, {0, 0, width, height});
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::premultipliedLast;
    d.colorSpace = ColorSpace::sRGB();
    return Image::make(d, storage);  // a copy: later warps never change an image handed out
}

}  // namespace zorvik

/*
 * Draws a scene's master image on the GPU through a warped grid, into targets handed out by
 * MetalLayer. The BGRA8 mesh pipeline is built once per process and shared. A MetalLayer gives
 * either a fixed offscreen texture or one that follows a window's size and is presented after
 * drawing. The MetalBackground constructor crops the master to the rows the view can show plus a
 * warp margin and uploads that crop once. Each render call then takes placement and warp offsets
 * from the SceneRenderer, builds triangles from a 17 × 33 vertex grid, and submits one draw that
 * clears to black.
 */
#include "core/reference/metal_background.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <mutex>

#include "base/dispatch.h"
#include "core/reference/scene_renderer.h"
#include "core/package/motion_error.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"
#include "platform/gpu/window_surface.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// The mesh pipeline for BGRA8 targets, built once per process; its error is kept and rethrown.
std::shared_ptr<const gpu::RenderPipeline> sharedBGRAPipeline() {
    // call_once runs the build a single time even with concurrent callers; a failure is stored and
    // rethrown on every later call, so the build is never retried.
    static std::once_flag once;
    static SceneMesh::Shared pair;
    static std::exception_ptr error;
    std::call_once(once, [] {
        try {
            pair = SceneMesh::Shared::make(gpu::PixelFormat::bgra8Unorm);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return pair.pipeline;
}

// A double can be finite yet beyond float range, such as 1e39, which would become infinite when
// cast for the vertex buffer.
bool finiteAsFloat(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

}  // namespace

std::shared_ptr<MetalLayer> MetalLayer::offscreen(const std::shared_ptr<gpu::Device>& device, int width, int height) {
    auto layer = std::make_shared<MetalLayer>();
    layer->device = device;
    gpu::TextureDescriptor descriptor;
    descriptor.format = gpu::PixelFormat::bgra8Unorm;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    layer->texture = device->makeTexture(descriptor);
    return layer;
}

std::shared_ptr<MetalLayer> MetalLayer::window(std::shared_ptr<gpu::Device> device,
                                               std::shared_ptr<gpu::WindowSurface> surface) {
    auto layer = std::make_shared<MetalLayer>();
    layer->device = std::move(device);
    layer->surface = std::move(surface);
    return layer;
}

std::optional<MetalLayer::Drawable> MetalLayer::nextDrawable() {
    if (surface && device) {
        const int w = surface->width(), h = surface->height();
        // A zero-width or zero-height window gets no drawable rather than a zero-sized texture.
        if (w <= 0 || h <= 0) return std::nullopt;
        // The texture is remade only when the window's size changes, so successive frames reuse
        // it.
        if (!texture || texture->width() != w || texture->height() != h) {
            try {
                gpu::TextureDescriptor descriptor;
                descriptor.format = gpu::PixelFormat::bgra8Unorm;
                descriptor.width = w;
                descriptor.height = h;
                descriptor.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
                texture = device->makeTexture(descriptor);
            } catch (const gpu::GpuError&) {
                // A failed remake skips this frame and leaves the old texture in place for the
                // next attempt.
                return std::nullopt;
            }
        }
    }
    if (!texture) return std::nullopt;
    return Drawable{texture, surface};
}

MetalBackground::MetalBackground(std::shared_ptr<const LoadedScene> theme, bool fitArtwork, double width,
                                 double height) {
    renderer = std::make_unique<SceneRenderer>(theme);
    renderer->fitArtwork = fitArtwork;
    mesh = std::make_unique<SceneMesh>();
    pipeline = sharedBGRAPipeline();

    const auto found = theme->images().find(theme->manifest().background);
    if (found == theme->images().end() || !found->second) throw MotionError::invalid();
    const ImageRef& master = found->second;
    const double masterWidth = master->width(), masterHeight = master->height();
    imageSize = {masterWidth, masterHeight};

    const Rect a = renderer->artworkRect(width, height);
    const double d = renderer->pointsPerDp(width, height, a);
    double amplitudes = 0;
    for (const SceneNode& warp : theme->manifest().scene.member("warps").arrayValue())
        amplitudes += std::fabs(warp.number("amplitudeDp", 0));
    // Example: density 2 and two warps of amplitude 3 and −1 give 2 + 2 × 2 × 4 = 18 points of
    // margin.
    const double margin = 2 + 2 * d * amplitudes;
    // The rows the view can show, m points beyond its top and bottom; the whole master when
    // the margin or the placement gives no finite rows.
    const double first = std::floor((-a.minY() - margin) / a.height * masterHeight);
    const double end = std::ceil((margin + height - a.minY()) / a.height * masterHeight);
    double y0 = 0, y1 = masterHeight;
    // A zero-height artwork makes these infinite or NaN, so the whole master is kept.
    if (std::isfinite(first) && std::isfinite(end)) {
        y0 = std::max(first, 0.0);
        y1 = std::min(end, masterHeight);
    }
    sourceRect = {0, y0, masterWidth, y1 - y0};
    // The band is empty when the view shows no row of the master, as when the first row needed
    // already lies past its last row.
    if (!(y1 > y0)) throw MotionError::invalid();
    crop = cropImage(master, 0, static_cast<int>(y0), master->width(), static_cast<int>(y1 - y0));
    if (!crop) throw MotionError::invalid();
    texture = mesh->texture(*crop);
}

MetalBackground::~MetalBackground() = default;

std::optional<std::vector<SceneMesh::Vertex>> MetalBackground::vertices(double width, double height,
                                                                        double time) const {
    const Rect a = renderer->artworkRect(width, height);
    const double d = renderer->pointsPerDp(width, height, a);
    constexpr int across = columns + 1;
    std::vector<SceneMesh::Vertex> grid(static_cast<std::size_t>(across * (rows + 1)));
    for (int r = 0; r <= rows; ++r) {
        const double v = double(r) / rows;
        for (int c = 0; c <= columns; ++c) {
            const double u = double(c) / columns;
            const Point o = renderer->warpOffset({u, v}, time, d);
            // Converts view points to clip space: x 0 maps to −1 and x width to 1, and y is
            // flipped so the view's top is 1.
            const double x = (o.x + a.minX() + u * a.width) / width * 2 - 1;
            const double y = 1 - (o.y + a.minY() + v * a.height) / height * 2;
            // Texture coordinates are relative to the cropped band: with a band of rows 164 to
            // 2036 in a 2400-row master, v 0.5 gives (1200 − 164) / 1872 ≈ 0.553.
            const double s = (imageSize.width * u - sourceRect.minX()) / sourceRect.width;
            const double t = (imageSize.height * v - sourceRect.minY()) / sourceRect.height;
            // A single bad vertex drops the whole frame instead of drawing a torn mesh.
            if (!finiteAsFloat(x) || !finiteAsFloat(y) || !finiteAsFloat(s) || !finiteAsFloat(t)) return std::nullopt;
            grid[static_cast<std::size_t>(r * across + c)] = {{static_cast<float>(x), static_cast<float>(y)},
                                                             {static_cast<float>(s), static_cast<float>(t)}};
        }
    }
    std::vector<SceneMesh::Vertex> triangles;
    triangles.reserve(vertexCount);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int i = r * across + c;
            // Each cell becomes two triangles, top-left, bottom-left, bottom-right and top-left,
            // bottom-right, top-right, giving 16 × 32 × 6 = 3072 vertices, the reserved
            // vertexCount.
            for (int index : {i, i + across, i + across + 1, i, i + across + 1, i + 1})
                triangles.push_back(grid[static_cast<std::size_t>(index)]);
        }
    return triangles;
}

bool MetalBackground::render(MetalLayer& layer, std::function<void(bool)> completion, double width, double height,
                             double time) {
    const auto drawable = layer.nextDrawable();
    if (!drawable) return false;
    const auto triangles = vertices(width, height, time);
    if (!triangles) return false;
    try {
        const auto buffer = mesh->device->makeBuffer(triangles->data(), triangles->size() * sizeof(SceneMesh::Vertex));
        const auto commands = mesh->device->makeCommandBuffer();
        if (!buffer || !commands) return false;
        gpu::RenderPassDescriptor pass;
        pass.target = drawable->texture;
        // Clearing to black fills whatever the warped artwork does not cover.
        pass.loadAction = gpu::LoadAction::clear;
        pass.storeAction = gpu::StoreAction::store;
        pass.clearColor = {0, 0, 0, 1};
        gpu::RenderCommandEncoder* encoder = commands->makeRenderCommandEncoder(pass);
        if (!encoder) return false;
        encoder->setRenderPipeline(pipeline);
        encoder->setStorageBuffer(0, buffer);
        encoder->setTexture(0, texture, gpu::SamplerDescriptor::linearClamp());
        encoder->draw(gpu::PrimitiveType::triangle, 0, static_cast<int>(triangles->size()));
        encoder->endEncoding();
        if (drawable->surface) commands->presentTexture(drawable->surface, drawable->texture);
        // Completion handlers run on the main queue already.
        commands->addCompletedHandler([completion = std::move(completion)](gpu::CommandBuffer& finished) {
            // The completion is passed true only when the command buffer ended with the completed
            // status.
            if (completion) completion(finished.status() == gpu::CommandBufferStatus::completed);
        });
        commands->commit();
    } catch (const gpu::GpuError&) {
        return false;
    }
    return true;
}

}  // namespace zorvik

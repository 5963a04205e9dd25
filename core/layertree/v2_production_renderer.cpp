#include "core/layertree/v2_production_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/motion_error.h"
#include "core/fields/v2_field_spec.h"
#include "core/package/json/scene_node.h"
#include "core/package/json/v2_validation.h"
#include "core/zones/v2_field_pass.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/png_encode.h"

namespace zorvik {

ImageRef V2ProductionRenderer::fieldPoster(std::string_view json, std::optional<double> time, int width, int height) {
    const SceneNode node = SceneNode::decode(json);
    const bool wrapped = node.hasKey("field");
    const SceneNode field = wrapped ? node.member("field") : node;
    const double period = wrapped ? node.number("period", 720) : 720;
    const V2FieldSpec spec(field, period);
    if (!spec.isOpaque()) throw ManifestV2Error("fieldPoster", "hybrids retain their supplied painted master");

    const auto device = sharedMetalDevice();
    const Rect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const V2FieldPass pass(spec, nullptr, nullptr, device, spec.color, V2FieldFinish::native, whole, whole, whole, 1,
                           spec.renderScale);
    V2ZoneSurfacePool pool(device, spec.color, 1, width, height);
    const auto commands = device->makeCommandBuffer();
    if (!pass.encode(*commands, pool.slots().front().texture, nullptr, 0, time.value_or(spec.posterTime)))
        throw MotionError::exportFailed();
    commands->commit();
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::completed) {
        if (!commands->errorMessage().empty()) throw gpu::GpuError(commands->errorMessage());
        throw MotionError::exportFailed();
    }
    return image(*pool.slots().front().texture, colorSpace(spec.color), false);
}

ImageRef V2ProductionRenderer::image(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped) {
    const int w = texture.width(), h = texture.height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> bytes = texture.readBytes();
    if (flipped)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                             bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes),
                             bytes.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * rowBytes));
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = rowBytes;
    d.format = PixelFormat::bgra8;
    d.alphaInfo = AlphaInfo::premultipliedFirst;
    d.colorSpace = colorSpace;
    try {
        return Image::make(d, std::move(bytes));
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
}

void V2ProductionRenderer::writePNG(const Image& image, const std::filesystem::path& file) {
    try {
        zorvik::writePNG(file, image);
    } catch (const Error&) {
        throw MotionError::exportFailed();
    }
}

DomainError V2ProductionRenderer::headlessError(const std::string& message) {
    return DomainError("Zorvik.Headless", 1, message);
}

}  // namespace zorvik

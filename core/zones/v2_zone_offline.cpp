// A zone's frames outside the frame batch: one frame rendered alone and read back, and its mask,
// for the offline renderer and for tools that inspect a zone.

#include <exception>
#include <vector>

#include "base/motion_error.h"
#include "core/zones/v2_texture_image.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

// Renders one frame at t into a new bgra8 target of the zone's pixel size, with the optional sway
// angle and drift replacing the zone's own motion, then waits for the GPU before reading the
// target back. Every failure becomes MotionError::exportFailed, except a failed command buffer
// with a message, which is rethrown as GpuError.
ImageRef V2Zone::offlineImage(std::optional<double> swayAngle, std::optional<double> driftX, double t) const {
    if (!device) throw MotionError::exportFailed();
    const auto commands = device->makeCommandBuffer();
    if (!commands) throw MotionError::exportFailed();
    std::shared_ptr<gpu::Texture> target;
    try {
        // An exception from texture creation is turned into exportFailed.
        target = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                      static_cast<int>(pixelSize.width), static_cast<int>(pixelSize.height), 1,
                                      gpu::shaderRead | gpu::renderTarget});
    } catch (const std::exception&) {
        throw MotionError::exportFailed();
    }
    if (!target) throw MotionError::exportFailed();
    MotionOverrides overrides;
    overrides.swayAngle = swayAngle;
    overrides.driftX = driftX;
    if (!encode(*commands, target, overrides, t, nullptr, 0)) throw MotionError::exportFailed();
    commands->commit();
    // The target is read only after the commands have completed.
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::completed) {
        if (!commands->errorMessage().empty()) throw gpu::GpuError(commands->errorMessage());
        throw MotionError::exportFailed();
    }
    return textureImage(*target, colorSpace, false);
}

ImageRef V2Zone::maskImage() const {
    // Only an 8-bit single-channel mask can be returned, as a gray image; no mask or any other
    // format gives null.
    if (!maskTexture || maskTexture->pixelFormat() != gpu::PixelFormat::r8Unorm) return nullptr;
    Image::Description d;
    d.width = maskTexture->width();
    d.height = maskTexture->height();
    // One byte per pixel, with rows taken as packed with no padding.
    d.bytesPerRow = static_cast<std::size_t>(d.width);
    d.format = PixelFormat::gray8;
    d.alphaInfo = AlphaInfo::none;
    d.colorSpace = ColorSpace{ColorSpace::Name::gray, {}};
    try {
        return Image::make(d, maskTexture->readBytes());
    } catch (const std::exception&) {
        // An error while making the image is also turned into exportFailed.
        throw MotionError::exportFailed();
    }
}

}  // namespace zorvik

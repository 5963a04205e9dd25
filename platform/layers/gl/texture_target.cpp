#include "platform/layers/gl/texture_target.h"

#include <algorithm>
#include <stdexcept>

namespace zorvik {

std::shared_ptr<gpu::Texture> makeFrameTexture(gpu::Device& device, int width, int height) {
    gpu::TextureDescriptor d;
    d.format = gpu::PixelFormat::bgra8Unorm;
    d.width = width;
    d.height = height;
    d.usage = gpu::shaderRead | gpu::renderTarget;
    return device.makeTexture(d);
}

GlTextureTarget::GlTextureTarget(std::shared_ptr<gpu::Device> device, int width, int height, int count)
    : device_(std::move(device)), width_(width), height_(height) {
    if (width < 1 || height < 1) throw std::invalid_argument("GL texture target: the target needs a positive size");
    if (!device_) throw std::invalid_argument("GL texture target: no device");
    setBufferCount(count);
}

GlTextureTarget::GlTextureTarget(SurfaceRef surface) : surface_(std::move(surface)) {
    if (!surface_) throw std::invalid_argument("GL texture target: no surface");
    width_ = surface_->width();
    height_ = surface_->height();
    textures_.push_back(surface_->texture());
}

void GlTextureTarget::setBufferCount(int count) {
    if (count < 1 || count > 2 || (surface_ && count != 1))
        throw std::invalid_argument("GL texture target: 1 or 2 textures of its own, and one for a surface");
    if (surface_) return;
    while (static_cast<int>(textures_.size()) < count) textures_.push_back(makeFrameTexture(*device_, width_, height_));
    textures_.resize(static_cast<std::size_t>(count));
    last_ = std::min(last_, count - 1);
}

int GlTextureTarget::acquire() {
    last_ = (last_ + 1) % bufferCount();
    return last_;
}

void GlTextureTarget::present(int, const std::vector<PixelRect>& rects) {
    if (onPresented) onPresented(rects);
}

}  // namespace zorvik

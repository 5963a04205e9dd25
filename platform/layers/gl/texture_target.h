#pragma once

// The GL compositor's target that no window reads: textures of its own (one, or two drawn in
// turn) or a surface's texture, for headless renders, a zone or preview drawn into a surface and
// the picture a toolkit window shows. Nothing travels on a present: the frame is in the texture
// once the device has run its commands, so a present is reported at once. Main thread.

#include <memory>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/layers/present_target.h"

namespace zorvik {

// A BGRA8 texture the GL painter draws frames into and others read (a present, a toolkit
// window); gpu::GpuError when it cannot be made.
std::shared_ptr<gpu::Texture> makeFrameTexture(gpu::Device& device, int width, int height);

class GlTextureTarget : public PresentTarget {
public:
    // `count` (1 or 2) textures of their own; std::invalid_argument for a size below 1 or another
    // count.
    GlTextureTarget(std::shared_ptr<gpu::Device> device, int width, int height, int count = 1);
    // The surface's texture, the only buffer.
    explicit GlTextureTarget(SurfaceRef surface);

    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return static_cast<int>(textures_.size()); }
    int acquire() override;
    Buffer buffer(int index) override { return {{}, 0, textures_.at(static_cast<std::size_t>(index))}; }
    void present(int index, const std::vector<PixelRect>& rects) override;

    // Textures of its own go to `count` (1 or 2), keeping the first ones; std::invalid_argument
    // for another count, or for more than one over a surface.
    void setBufferCount(int count);

private:
    std::shared_ptr<gpu::Device> device_;
    SurfaceRef surface_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::shared_ptr<gpu::Texture>> textures_;
    int last_ = 0;  // the buffer handed out last
};

}  // namespace zorvik

#pragma once

// The GL compositor's frames shown in a window through its EGL window surface: textures of the
// window's size drawn in turn, each present a command buffer that puts the damaged rectangles
// into the window or swaps its buffers (gpu::WindowSurface decides). With two textures a frame is
// drawn while the last one is still on its way; a texture whose present has not reached the
// window is not free, and drawing into it would wait for that present on the device's thread.
// Presents are reported on the main queue once their command buffers complete. Main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/layers/present_target.h"

namespace zorvik {

namespace gpu {
class CommandBuffer;
class WindowSurface;
}  // namespace gpu

class GlWindowTarget : public PresentTarget {
public:
    // `count` (1 or 2) textures of the window's size now; std::invalid_argument without a window
    // or for another count, gpu::GpuError when a texture cannot be made.
    GlWindowTarget(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::WindowSurface> window, int count = 1);
    ~GlWindowTarget() override;  // waits for its presents: the window goes after its target
    GlWindowTarget(const GlWindowTarget&) = delete;
    GlWindowTarget& operator=(const GlWindowTarget&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return static_cast<int>(buffers_.size()); }
    bool nextBufferFree() const override;
    int acquire() override;
    Buffer buffer(int index) override { return {{}, 0, buffers_.at(static_cast<std::size_t>(index)).texture}; }
    void present(int index, const std::vector<PixelRect>& rects) override;

    const std::shared_ptr<gpu::WindowSurface>& window() const { return window_; }

private:
    struct Slot {
        std::shared_ptr<gpu::Texture> texture;
        std::shared_ptr<gpu::CommandBuffer> present;  // its last present
    };

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::WindowSurface> window_;
    int width_ = 0;
    int height_ = 0;
    std::vector<Slot> buffers_;
    int last_ = 0;  // the buffer handed out last
    // Lets completion handlers still queued when the target goes know it is gone.
    std::shared_ptr<GlWindowTarget*> alive_ = std::make_shared<GlWindowTarget*>(this);
};

}  // namespace zorvik

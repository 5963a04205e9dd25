#include "platform/layers/gl/window_target.h"

#include <stdexcept>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/gl/texture_target.h"

namespace zorvik {

GlWindowTarget::GlWindowTarget(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::WindowSurface> window,
                               int count)
    : device_(std::move(device)), window_(std::move(window)) {
    if (!window_) throw std::invalid_argument("GL window target: no window");
    if (!device_) throw std::invalid_argument("GL window target: no device");
    if (count < 1 || count > 2) throw std::invalid_argument("GL window target: 1 or 2 textures");
    width_ = window_->width();
    height_ = window_->height();
    if (width_ < 1 || height_ < 1) throw std::invalid_argument("GL window target: the window needs a positive size");
    for (int i = 0; i < count; ++i) buffers_.push_back(Slot{makeFrameTexture(*device_, width_, height_), nullptr});
}

GlWindowTarget::~GlWindowTarget() {
    for (Slot& slot : buffers_)
        if (slot.present) slot.present->waitUntilCompleted();
}

bool GlWindowTarget::nextBufferFree() const {
    const Slot& next = buffers_[static_cast<std::size_t>((last_ + 1) % bufferCount())];
    return !next.present || next.present->status() != gpu::CommandBufferStatus::committed;
}

int GlWindowTarget::acquire() {
    last_ = (last_ + 1) % bufferCount();
    return last_;
}

void GlWindowTarget::present(int index, const std::vector<PixelRect>& rects) {
    Slot& slot = buffers_.at(static_cast<std::size_t>(index));
    std::vector<gpu::Region> damage;
    for (const PixelRect& r : rects) damage.push_back({r.x0, r.y0, r.width(), r.height()});
    auto commands = device_->makeCommandBuffer();
    commands->presentTexture(window_, slot.texture, std::move(damage));
    commands->addCompletedHandler([alive = std::weak_ptr<GlWindowTarget*>(alive_), rects](gpu::CommandBuffer&) {
        const auto target = alive.lock();
        if (target && (*target)->onPresented) (*target)->onPresented(rects);
    });
    commands->commit();
    slot.present = std::move(commands);
}

}  // namespace zorvik

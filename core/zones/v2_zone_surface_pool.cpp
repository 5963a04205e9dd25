#include "core/zones/v2_zone_surface_pool.h"

#include <atomic>
#include <cmath>

#include "core/base/motion_error.h"
#include "platform/gpu/gpu_error.h"

namespace zorvik {

namespace {
std::uint64_t nextPoolId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}
}  // namespace

V2ZoneSurfacePool::V2ZoneSurfacePool(const std::shared_ptr<gpu::Device>& device, V2FieldColor color, int count,
                                     double width, double height)
    : color_(color), id_(nextPoolId()) {
    if (count <= 0) return;
    // The whole part of each side; a side that is not a finite positive size cannot make a surface.
    const double w = std::trunc(width);
    const double h = std::trunc(height);
    if (!device || !(w >= 1 && h >= 1 && w <= 1 << 15 && h <= 1 << 15)) throw MotionError::exportFailed();
    const ColorSpace space = color == V2FieldColor::p3 ? ColorSpace::displayP3() : ColorSpace::sRGB();
    slots_.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i) {
            auto surface = gpu::Surface::make(device, static_cast<int>(w), static_cast<int>(h), space);
            slots_.push_back(Slot{i, surface, surface->texture()});
        }
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
}

std::optional<V2ZoneSurfacePool::Slot> V2ZoneSurfacePool::acquire() {
    for (const Slot& slot : slots_) {
        if (front_ == slot.index || reserved_.count(slot.index)) continue;
        if (slot.surface->isInUse()) continue;
        reserved_.insert(slot.index);
        return slot;
    }
    return std::nullopt;
}

void V2ZoneSurfacePool::release(int index, bool published) {
    reserved_.erase(index);
    if (published && index >= 0 && index < static_cast<int>(slots_.size())) front_ = index;
}

std::size_t V2ZoneSurfacePool::totalBytes() const {
    std::size_t total = 0;
    for (const Slot& slot : slots_) total += slot.surface->allocationSize();
    return total;
}

}  // namespace zorvik

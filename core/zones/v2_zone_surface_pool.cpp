/*
 * Owns a zone's fixed set of frame surfaces and hands them out one at a time. acquire reserves a
 * slot, and release either returns it or makes it the front. A pool starts on the GPU or in
 * memory; moveToMemory switches it once and never back. In memory, a slot reserved at the time of
 * the switch is replaced only when it is released. Each slot's index equals its position in
 * slots_, which acquire, release and the per-slot read-back targets all rely on.
 */
#include "core/zones/v2_zone_surface_pool.h"

#include <atomic>
#include <cmath>

#include "base/motion_error.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {
std::uint64_t nextPoolId() {
    static std::atomic<std::uint64_t> next{1};
    // Ids start at 1 and are never reused within the process; the atomic keeps them unique across
    // threads.
    return next++;
}
// The whole part of each side; a side that is not a finite positive size cannot make a surface.
bool validSides(double w, double h) { return w >= 1 && h >= 1 && w <= 1 << 15 && h <= 1 << 15; }

ColorSpace spaceOf(V2FieldColor color) {
    // Every colour other than p3 maps to sRGB.
    return color == V2FieldColor::p3 ? ColorSpace::displayP3() : ColorSpace::sRGB();
}

}  // namespace

V2ZoneSurfacePool::V2ZoneSurfacePool(V2FieldColor color) : color_(color), id_(nextPoolId()) {}

std::shared_ptr<V2ZoneSurfacePool> V2ZoneSurfacePool::makeInMemory(V2FieldColor color, int count, double width,
                                                                   double height) {
    // The constructor is private, which is why this uses new rather than make_shared.
    std::shared_ptr<V2ZoneSurfacePool> pool(new V2ZoneSurfacePool(color));
    pool->inMemory_ = true;
    // Truncation gives whole sides, e.g. 640.7 becomes 640.
    pool->width_ = std::trunc(width);
    pool->height_ = std::trunc(height);
    // With no slots the sides are never checked, so any size gives an empty pool.
    if (count <= 0) return pool;
    if (!validSides(pool->width_, pool->height_)) throw MotionError::exportFailed();
    for (int i = 0; i < count; ++i) {
        pool->slots_.push_back(Slot{i, nullptr, nullptr});
        pool->moveSlotToMemory(pool->slots_.back());
    }
    // One read-back slot per surface, all null until readBackTarget fills them.
    pool->readBackTargets_.resize(pool->slots_.size());
    return pool;
}

V2ZoneSurfacePool::V2ZoneSurfacePool(const std::shared_ptr<gpu::Device>& device, V2FieldColor color, int count,
                                     double width, double height)
    : device_(device), color_(color), id_(nextPoolId()) {
    width_ = std::trunc(width);
    height_ = std::trunc(height);
    if (count <= 0) return;
    const double w = width_;
    const double h = height_;
    // The device and sides are checked only when surfaces are actually made.
    if (!device || !validSides(w, h)) throw MotionError::exportFailed();
    const ColorSpace space = spaceOf(color);
    slots_.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i) {
            auto surface = gpu::Surface::make(device, static_cast<int>(w), static_cast<int>(h), space);
            // The slot's index is its position, and texture() is the surface's own GPU texture.
            slots_.push_back(Slot{i, surface, surface->texture()});
        }
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
}

void V2ZoneSurfacePool::moveSlotToMemory(Slot& slot) {
    // The replacement keeps the old surface's opaque flag; a fresh slot without a surface starts
    // non-opaque.
    const bool opaque = slot.surface && slot.surface->isOpaque();
    try {
        slot.surface = gpu::Surface::makeInMemory(static_cast<int>(width_), static_cast<int>(height_), spaceOf(color_));
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
    slot.surface->setOpaque(opaque);
    slot.texture = nullptr;
}

void V2ZoneSurfacePool::moveToMemory() {
    if (inMemory_) return;
    inMemory_ = true;
    front_.reset();
    // Drops any read-back targets and leaves one null entry per slot.
    readBackTargets_.assign(slots_.size(), nullptr);
    for (Slot& slot : slots_)
        if (!reserved_.count(slot.index)) moveSlotToMemory(slot);
}

std::shared_ptr<gpu::Texture> V2ZoneSurfacePool::readBackTarget(int index, const std::shared_ptr<gpu::Device>& device) {
    // Null for a GPU pool, an out-of-range index or a missing device.
    if (!inMemory_ || index < 0 || index >= static_cast<int>(slots_.size()) || !device) return nullptr;
    auto& target = readBackTargets_[static_cast<std::size_t>(index)];
    if (!target) {
        gpu::TextureDescriptor descriptor;
        descriptor.format = gpu::PixelFormat::bgra8Unorm;
        descriptor.width = static_cast<int>(width_);
        descriptor.height = static_cast<int>(height_);
        descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
        // Made once per slot and then returned on every later call.
        target = device->makeTexture(descriptor);
    }
    return target;
}

void V2ZoneSurfacePool::addShowingZone() {
    if (slots_.empty()) return;
    // The new index is the current size, so it matches the position after push_back.
    Slot slot{static_cast<int>(slots_.size()), nullptr, nullptr};
    if (inMemory_) {
        moveSlotToMemory(slot);
        // Sized one ahead, because the slot is appended only afterwards.
        readBackTargets_.resize(slots_.size() + 1);
    } else {
        try {
            slot.surface = gpu::Surface::make(device_, static_cast<int>(width_), static_cast<int>(height_), spaceOf(color_));
            slot.texture = slot.surface->texture();
        } catch (const gpu::GpuError&) {
            throw MotionError::exportFailed();
        }
    }
    // The new surface shows the same pixels: opaque where the others are.
    slot.surface->setOpaque(slots_.front().surface->isOpaque());
    slots_.push_back(std::move(slot));
}

std::optional<V2ZoneSurfacePool::Slot> V2ZoneSurfacePool::acquire() {
    for (const Slot& slot : slots_) {
        if (front_ == slot.index || reserved_.count(slot.index)) continue;
        // A surface still shown or read by GPU work is skipped as well.
        if (slot.surface->isInUse()) continue;
        reserved_.insert(slot.index);
        // Its next frame is drawn over the one it held: a compositor that showed that one and
        // shows this surface again must repaint it, though no frame in between showed another.
        slot.surface->noteRedraw();
        // Returns a copy; the pool keeps its own Slot.
        return slot;
    }
    return std::nullopt;
}

void V2ZoneSurfacePool::release(int index, bool published) {
    // The index is erased before the range check, so even an out-of-range index is removed from
    // reserved_.
    reserved_.erase(index);
    if (index < 0 || index >= static_cast<int>(slots_.size())) return;
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    // A slot that was reserved across moveToMemory gets its memory surface now, and it is not made
    // front even when published.
    if (inMemory_ && !slot.surface->isInMemory()) {
        // Reserved while the pool moved: its GPU surface stays with whoever shows it.
        moveSlotToMemory(slot);
        return;
    }
    if (published) front_ = index;
}

std::size_t V2ZoneSurfacePool::totalBytes() const {
    std::size_t total = 0;
    // Sums each surface's allocation plus any read-back textures already made.
    for (const Slot& slot : slots_) total += slot.surface->allocationSize();
    for (const auto& target : readBackTargets_)
        if (target) total += target->byteCount();
    return total;
}

}  // namespace zorvik

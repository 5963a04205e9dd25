/*
 * Builds surfaces either over a BGRA8 texture made on a device or over a zeroed CPU buffer, and
 * moves pixels between the texture and the CPU copy. A device surface's copy exists only between
 * lock() and unlock(). The first lock reads the texture back, later locks can only widen it to
 * writing, and unlock uploads the copy when any lock asked to write, then frees it. ShowToken
 * keeps a count of its holders in shown_, and isInUse() combines that count with the texture's
 * pending GPU reads.
 */
#include "platform/gpu/surface.h"

#include <algorithm>

#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik::gpu {

std::size_t Surface::alignedBytesPerRow(std::size_t bytes) {
    // Rounds up to a multiple of rowAlignment: a 100-pixel row of 400 bytes gives (400 + 63) / 64
    // * 64 = 448.
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
}

std::shared_ptr<Surface> Surface::makeInMemory(int width, int height, ColorSpace colorSpace) {
    if (width < 1 || height < 1)
        throw GpuError("a surface of " + std::to_string(width) + "×" + std::to_string(height) + " pixels is empty");
    std::shared_ptr<Surface> surface(new Surface(nullptr, width, height, std::move(colorSpace)));
    surface->copy_.assign(surface->allocationSize(), 0);
    // An in-memory surface counts as locked from the start, so baseAddress() returns its buffer
    // without any lock() call.
    surface->locked_ = true;
    return surface;
}

std::shared_ptr<Surface> Surface::make(const std::shared_ptr<Device>& device, int width, int height,
                                       ColorSpace colorSpace) {
    if (width < 1 || height < 1)
        throw GpuError("a surface of " + std::to_string(width) + "×" + std::to_string(height) + " pixels is empty");
    TextureDescriptor descriptor;
    descriptor.format = PixelFormat::bgra8Unorm;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    auto texture = device->makeTexture(descriptor);
    // The constructor is private, so the shared_ptr is built from new rather than make_shared.
    return std::shared_ptr<Surface>(new Surface(std::move(texture), width, height, std::move(colorSpace)));
}

Surface::Surface(std::shared_ptr<Texture> texture, int width, int height, ColorSpace colorSpace)
    : texture_(std::move(texture)),
      width_(width),
      height_(height),
      bytesPerRow_(alignedBytesPerRow(static_cast<std::size_t>(width) * bytesPerElement)),
      colorSpace_(std::move(colorSpace)),
      id_(Image::nextId()) {}

bool Surface::isInUse() const { return shown_ > 0 || (texture_ && texture_->pendingGPUReads() > 0); }

Surface::ShowToken Surface::markShown() { return ShowToken(shared_from_this()); }

Surface::ShowToken::ShowToken(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) { ++surface_->shown_; }
Surface::ShowToken::~ShowToken() { release(); }
// Moving a shared_ptr empties the source, so only this token decrements shown_ later.
Surface::ShowToken::ShowToken(ShowToken&& other) noexcept : surface_(std::move(other.surface_)) {}
Surface::ShowToken& Surface::ShowToken::operator=(ShowToken&& other) noexcept {
    if (this != &other) {
        release();
        surface_ = std::move(other.surface_);
    }
    return *this;
}
void Surface::ShowToken::release() {
    if (surface_) --surface_->shown_;
    surface_.reset();
}

std::uint8_t* Surface::lock(bool readOnly) {
    if (isInMemory()) return copy_.data();
    if (!locked_) {
        copy_.assign(allocationSize(), 0);
        texture_->getBytes(copy_.data(), bytesPerRow_, {0, 0, width_, height_});
        locked_ = true;
        lockedForWriting_ = false;
    }
    // Once any lock asks to write, the flag stays set until unlock(), so a later read-only lock
    // cannot cancel the upload.
    lockedForWriting_ = lockedForWriting_ || !readOnly;
    return copy_.data();
}

void Surface::unlock() {
    if (!locked_ || isInMemory()) return;
    if (lockedForWriting_) texture_->replace(copy_.data(), bytesPerRow_);
    locked_ = false;
    lockedForWriting_ = false;
    // Freeing the copy makes baseAddress() null, and the next lock() reads the texture back again.
    copy_.clear();
    copy_.shrink_to_fit();
}

ImageRef Surface::makeImage() const {
    std::vector<std::uint8_t> bytes(allocationSize());
    // A device surface is read from its texture, so edits in a locked copy that unlock() has not
    // yet uploaded are not in the image.
    if (isInMemory())
        std::copy(copy_.begin(), copy_.end(), bytes.begin());
    else
        texture_->getBytes(bytes.data(), bytesPerRow_, {0, 0, width_, height_});
    Image::Description description;
    description.width = width_;
    description.height = height_;
    description.bytesPerRow = bytesPerRow_;
    description.format = zorvik::PixelFormat::bgra8;
    description.alphaInfo = AlphaInfo::premultipliedFirst;
    description.colorSpace = colorSpace_;
    return Image::make(description, std::move(bytes));
}

}  // namespace zorvik::gpu

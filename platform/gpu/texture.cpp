/*
 * Implements textures that live either in GL under name_ or in main memory, as an owned buffer
 * (memory_) or as a borrowed view (view_, viewBytes_). Uploads and readbacks first check the
 * region. Memory textures then copy rows through memoryOffset, and GL textures call the
 * direct-state functions with the unpack or pack row length set from bytesPerRow, repacking or
 * staging when that stride is not a whole number of texels. A GL upload first waits for any window
 * present still reading the texture. Destruction hands the GL name and the per-slice framebuffers
 * to the device to delete later.
 */
#include "platform/gpu/texture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/graphics/image.h"
#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"

namespace zorvik::gpu {

// framebuffers_ gets one zero entry per slice, and framebuffer() fills each entry on first use.
Texture::Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor, unsigned name)
    : device_(std::move(device)),
      descriptor_(descriptor),
      name_(name),
      framebuffers_(static_cast<std::size_t>(descriptor.arrayLength), 0),
      id_(Image::nextId()) {}

std::shared_ptr<Texture> Texture::makeInMemory(const TextureDescriptor& descriptor) {
    const bool array = descriptor.type == TextureType::texture2DArray;
    // Only a 2D array may hold more than one slice; a width, height or slice count below 1 is
    // refused.
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.arrayLength < 1 ||
        (!array && descriptor.arrayLength != 1))
        throw GpuError("a texture of " + std::to_string(descriptor.width) + "×" + std::to_string(descriptor.height) +
                       "×" + std::to_string(descriptor.arrayLength) + " texels is not possible");
    std::shared_ptr<Texture> texture(new Texture(nullptr, descriptor, 0));
    // The texels start zeroed; byteCount() is pixel size × width × height × slices.
    texture->memory_.assign(texture->byteCount(), 0);
    return texture;
}

std::shared_ptr<Texture> Texture::makeInMemoryView(const TextureDescriptor& descriptor,
                                                   std::shared_ptr<const void> owner, const std::uint8_t* texels,
                                                   std::size_t bytesPerRow) {
    // Taking max with 0 keeps a negative width from wrapping to a huge size_t before the check
    // below rejects it.
    const std::size_t rowBytes = bytesPerPixel(descriptor.format) * static_cast<std::size_t>(std::max(descriptor.width, 0));
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.arrayLength != 1 ||
        descriptor.type != TextureType::texture2D || !owner || !texels || bytesPerRow < rowBytes)
        throw GpuError("a view of " + std::to_string(descriptor.width) + "×" + std::to_string(descriptor.height) +
                       " texels in rows of " + std::to_string(bytesPerRow) + " bytes is not possible");
    std::shared_ptr<Texture> texture(new Texture(nullptr, descriptor, 0));
    texture->view_ = std::move(owner);
    // The span ends at the last row's texels, not at a full stride. For 10×3 texels of 4 bytes
    // with rows 64 bytes apart it is 64 × 2 + 40 = 168 bytes, so the owner's buffer need not
    // extend past the last pixel.
    texture->viewBytes_ = {texels, bytesPerRow * static_cast<std::size_t>(descriptor.height - 1) + rowBytes};
    texture->viewBytesPerRow_ = bytesPerRow;
    return texture;
}

std::size_t Texture::memoryBytesPerRow() const {
    if (view_) return viewBytesPerRow_;
    // A device texture has no bytes in memory and reports 0; an owned buffer's rows are packed at
    // pixel size × width.
    return device_ ? 0 : bytesPerPixel(descriptor_.format) * static_cast<std::size_t>(descriptor_.width);
}

Texture::~Texture() {
    if (!device_) return;
    // The work is held by the device and run later, so it captures copies of the name and the
    // framebuffer list rather than this object.
    device_->impl().destroyLater([name = name_, framebuffers = framebuffers_] {
        // Zero entries are slices never used as render targets, so they have no framebuffer to
        // delete.
        for (GLuint framebuffer : framebuffers)
            if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &name);
    });
}

std::size_t Texture::byteCount() const {
    return bytesPerPixel(descriptor_.format) * static_cast<std::size_t>(descriptor_.width) *
           static_cast<std::size_t>(descriptor_.height) * static_cast<std::size_t>(descriptor_.arrayLength);
}

void Texture::checkRegion(const Region& region, int slice) const {
    if (slice < 0 || slice >= descriptor_.arrayLength)
        throw std::out_of_range("texture slice " + std::to_string(slice) + " does not exist");
    // A zero-width or zero-height region passes, so callers can return early after the check. A
    // region ending exactly at the edge (x + width == texture width) is accepted.
    if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0 ||
        region.x + region.width > descriptor_.width || region.y + region.height > descriptor_.height)
        throw std::out_of_range("region outside the texture");
}

namespace {

// GL takes row lengths in texels; rows whose byte length is not a whole number of texels are
// repacked first.
struct RowLayout {
    // Points at the caller's bytes, or into repacked; moving the vector out on return keeps its
    // buffer, so the pointer stays valid.
    const std::uint8_t* data;
    // The GL_UNPACK_ROW_LENGTH to use, counted in texels.
    GLint rowLength;
    // Holds tight rows only when repacking was needed; empty otherwise.
    std::vector<std::uint8_t> repacked;
};

RowLayout uploadLayout(const void* bytes, std::size_t bytesPerRow, const Region& region, std::size_t pixelBytes) {
    const std::size_t tight = pixelBytes * static_cast<std::size_t>(region.width);
    if (bytesPerRow < tight) throw std::invalid_argument("rows shorter than the region");
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // With 4-byte texels, rows 64 bytes apart give a row length of 16 and upload in place; rows 66
    // bytes apart are not a whole number of texels and are repacked.
    if (bytesPerRow % pixelBytes == 0) return {data, static_cast<GLint>(bytesPerRow / pixelBytes), {}};
    // Repacked rows are tight, so the row length is the region's width.
    RowLayout layout{nullptr, region.width, std::vector<std::uint8_t>(tight * static_cast<std::size_t>(region.height))};
    for (int y = 0; y < region.height; ++y)
        std::memcpy(layout.repacked.data() + tight * static_cast<std::size_t>(y),
                    data + bytesPerRow * static_cast<std::size_t>(y), tight);
    layout.data = layout.repacked.data();
    return layout;
}

}  // namespace

void Texture::waitForWindowRead() {
    if (!windowRead_) return;
    windowRead_->waitUntilDone();
    // Clearing after the wait keeps later writes from waiting on the same finished work again.
    windowRead_.reset();
}

void Texture::replaceRegion(const Region& region, int slice, const void* bytes, std::size_t bytesPerRow) {
    checkRegion(region, slice);
    // Empty regions do nothing and return before the view check, so even a view accepts them.
    if (region.width == 0 || region.height == 0) return;
    if (view_) throw std::logic_error("a view of texels another object owns takes no uploads");
    // Memory textures copy row by row, each to memoryOffset of its own row, because the target is
    // packed while the source may carry padding.
    if (!device_) {
        const std::size_t tight = bytesPerPixel(descriptor_.format) * static_cast<std::size_t>(region.width);
        if (bytesPerRow < tight) throw std::invalid_argument("rows shorter than the region");
        for (int y = 0; y < region.height; ++y)
            std::memcpy(memory_.data() + memoryOffset(slice, region.x, region.y + y),
                        static_cast<const std::uint8_t*>(bytes) + bytesPerRow * static_cast<std::size_t>(y), tight);
        return;
    }
    // GL calls need the device's context current, and the wait keeps this upload from overwriting
    // texels that a helper-thread present is still reading.
    device_->impl().makeCurrent();
    waitForWindowRead();
    const GLFormat format = glFormat(descriptor_.format);
    const RowLayout layout = uploadLayout(bytes, bytesPerRow, region, bytesPerPixel(descriptor_.format));
    // Set only for this upload and reset to 0 afterwards, so later transfers on the context get
    // the default tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
    if (descriptor_.type == TextureType::texture2DArray)
        glTextureSubImage3D(name_, 0, region.x, region.y, slice, region.width, region.height, 1, format.format,
                            format.type, layout.data);
    else
        glTextureSubImage2D(name_, 0, region.x, region.y, region.width, region.height, format.format, format.type,
                            layout.data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Texture::replace(const void* bytes, std::size_t bytesPerRow, int slice) {
    replaceRegion(wholeRegion(), slice, bytes, bytesPerRow);
}

void Texture::getBytes(void* bytes, std::size_t bytesPerRow, const Region& region, int slice) const {
    checkRegion(region, slice);
    if (region.width == 0 || region.height == 0) return;
    const std::size_t pixelBytes = bytesPerPixel(descriptor_.format);
    const std::size_t tight = pixelBytes * static_cast<std::size_t>(region.width);
    if (bytesPerRow < tight) throw std::invalid_argument("rows shorter than the region");
    // memoryBytes() covers both the owned buffer and a view's borrowed texels.
    if (!device_) {
        for (int y = 0; y < region.height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(bytes) + bytesPerRow * static_cast<std::size_t>(y),
                        memoryBytes().data() + memoryOffset(slice, region.x, region.y + y), tight);
        return;
    }
    device_->impl().makeCurrent();
    const GLFormat format = glFormat(descriptor_.format);
    // A stride that is a whole number of texels lets GL write straight into the caller's buffer.
    // Otherwise GL writes tight rows into staging, which are copied out below.
    const bool direct = bytesPerRow % pixelBytes == 0;
    std::vector<std::uint8_t> staging;
    if (!direct) staging.resize(tight * static_cast<std::size_t>(region.height));
    glPixelStorei(GL_PACK_ROW_LENGTH, direct ? static_cast<GLint>(bytesPerRow / pixelBytes) : 0);
    // The number of bytes GL may write. A direct read counts full strides for all rows but the
    // last, which ends at the region's width: 3 rows of 40 bytes 64 apart give 168, so the
    // caller's buffer needs no padding after its last row.
    const std::size_t span = direct ? bytesPerRow * static_cast<std::size_t>(region.height - 1) + tight : staging.size();
    glGetTextureSubImage(name_, 0, region.x, region.y, slice, region.width, region.height, 1, format.format,
                         format.type, static_cast<GLsizei>(span), direct ? bytes : staging.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!direct)
        for (int y = 0; y < region.height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(bytes) + bytesPerRow * static_cast<std::size_t>(y),
                        staging.data() + tight * static_cast<std::size_t>(y), tight);
}

std::vector<std::uint8_t> Texture::readBytes(int slice) const {
    const std::size_t rowBytes = bytesPerPixel(descriptor_.format) * static_cast<std::size_t>(descriptor_.width);
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(descriptor_.height));
    // Using rowBytes as the stride is a whole number of texels, so getBytes takes its direct path.
    getBytes(bytes.data(), rowBytes, wholeRegion(), slice);
    return bytes;
}

std::size_t Texture::memoryOffset(int slice, int x, int y) const {
    const std::size_t pixelBytes = bytesPerPixel(descriptor_.format);
    // A view is one 2D slice, so slice is ignored and the view's own stride is used.
    if (view_) return viewBytesPerRow_ * static_cast<std::size_t>(y) + pixelBytes * static_cast<std::size_t>(x);
    const auto width = static_cast<std::size_t>(descriptor_.width);
    const auto height = static_cast<std::size_t>(descriptor_.height);
    // Owned slices lie one after another: in a 4×2 array of 4-byte texels, slice 1, x 1, y 1
    // starts at 4 × ((1 × 2 + 1) × 4 + 1) = 52.
    return pixelBytes * ((static_cast<std::size_t>(slice) * height + static_cast<std::size_t>(y)) * width +
                         static_cast<std::size_t>(x));
}

unsigned Texture::framebuffer(int slice) {
    // The reference stores the framebuffer that glCreateFramebuffers makes for later calls.
    // Indexing is unchecked, so callers must pass a slice below arrayLength.
    GLuint& framebuffer = framebuffers_[static_cast<std::size_t>(slice)];
    if (framebuffer) return framebuffer;
    glCreateFramebuffers(1, &framebuffer);
    // An array texture attaches one layer per framebuffer, and a 2D texture attaches its only
    // level.
    if (descriptor_.type == TextureType::texture2DArray)
        glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0, name_, 0, slice);
    else
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, name_, 0);
    // Some formats cannot be colour attachments, and this check turns that into a GpuError that
    // names the format.
    if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw GpuError(std::string("a ") + pixelFormatName(descriptor_.format) + " texture cannot be rendered into");
    return framebuffer;
}

}  // namespace zorvik::gpu

#pragma once

// A 2D or 2D-array texture without mipmaps. Uploads and readbacks address rows top first, in
// the texture's own texel layout (BGRA8 takes Cairo's bytes as they are).
//
// A texture made in memory (makeInMemory) has no device: it holds its texels in main memory, for
// the CPU backend's zones, whose passes read texels and never sample on a GPU. Uploads and
// readbacks work the same; a GL command that binds it fails as one binding another device's.
// A view (makeInMemoryView) is a texture in memory whose texels lie in memory it does not own,
// rows some bytes apart: a region of a surface or image another object keeps anyway, read
// where it lies instead of copied. It takes no uploads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

class Device;
class FenceWork;

class Texture {
public:
    // Throws GpuError for an empty size or a 2D texture of more than one slice.
    static std::shared_ptr<Texture> makeInMemory(const TextureDescriptor& descriptor);
    // A 2D texture in memory over `texels`, its rows `bytesPerRow` apart, kept alive by `owner`,
    // which must not change them while the view lives. Throws GpuError for an empty size, an
    // array, or rows shorter than the texture's width.
    static std::shared_ptr<Texture> makeInMemoryView(const TextureDescriptor& descriptor,
                                                     std::shared_ptr<const void> owner, const std::uint8_t* texels,
                                                     std::size_t bytesPerRow);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const TextureDescriptor& descriptor() const { return descriptor_; }
    int width() const { return descriptor_.width; }
    int height() const { return descriptor_.height; }
    int arrayLength() const { return descriptor_.arrayLength; }
    PixelFormat pixelFormat() const { return descriptor_.format; }
    // Process-unique, from the same counter as Image ids, so one cache can key on both.
    std::uint64_t id() const { return id_; }
    std::size_t byteCount() const;
    // Null for a texture in memory.
    const std::shared_ptr<Device>& device() const { return device_; }
    bool isInMemory() const { return device_ == nullptr; }

    // Writes rows of texels into a region of one slice; bytesPerRow may carry padding.
    // Throws std::out_of_range for a region or slice outside the texture, std::logic_error for a
    // view.
    void replaceRegion(const Region& region, int slice, const void* bytes, std::size_t bytesPerRow);
    void replace(const void* bytes, std::size_t bytesPerRow, int slice = 0);
    // Reads a region of one slice after all GPU work that writes it; rows top first.
    void getBytes(void* bytes, std::size_t bytesPerRow, const Region& region, int slice = 0) const;
    // The whole slice, rows packed without padding.
    std::vector<std::uint8_t> readBytes(int slice = 0) const;
    // The texels of a texture in memory where they lie, for a reader that keeps the texture
    // instead of a copy: rows memoryBytesPerRow() apart (a view's last row ends at its width),
    // slices packed; empty for a texture on a device. Uploads write them.
    std::span<const std::uint8_t> memoryBytes() const { return view_ ? viewBytes_ : std::span<const std::uint8_t>(memory_); }
    std::size_t memoryBytesPerRow() const;
    bool isView() const { return view_ != nullptr; }

    // Committed command buffers that sample or present this texture and whose fence has not
    // signalled yet.
    int pendingGPUReads() const { return pendingReads_.load(); }

private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderCommandEncoder;
    friend class WindowSurface;
    Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor, unsigned name);
    unsigned framebuffer(int slice);
    Region wholeRegion() const { return {0, 0, descriptor_.width, descriptor_.height}; }
    void checkRegion(const Region& region, int slice) const;
    // Where a texel of a texture in memory starts in memory_.
    std::size_t memoryOffset(int slice, int x, int y) const;
    // Waits until a window present that reads this texture on the device's helper thread has
    // read it: called before anything writes the texture again.
    void waitForWindowRead();

    std::shared_ptr<Device> device_;
    TextureDescriptor descriptor_;
    unsigned name_;
    std::vector<unsigned> framebuffers_;  // per slice, made on first use as a render target
    std::uint64_t id_;
    std::atomic<int> pendingReads_{0};
    std::shared_ptr<FenceWork> windowRead_;  // set and cleared on the device's thread
    std::vector<std::uint8_t> memory_;       // the texels of a texture in memory, slices packed
    std::shared_ptr<const void> view_;       // a view: what keeps viewBytes_ alive
    std::span<const std::uint8_t> viewBytes_;
    std::size_t viewBytesPerRow_ = 0;
};

}  // namespace zorvik::gpu

#pragma once

// Surface: the frame surface zones render into and the compositor shows. BGRA8 pixels ('BGRA', 4 bytes per element) in a texture that shaders read and
// render into, described like shared memory: rows aligned to `rowAlignment` bytes, an
// allocation of height × bytesPerRow, a colour tag, a process-unique id (from the Image id
// space, so caches keyed by ids never confuse a surface with an image).
//
// In use: true while the compositor shows the surface (it holds a ShowToken) or while a
// committed command buffer that reads the surface's texture has not completed. A pool skips
// surfaces in use.
//
// The CPU copy: lock() reads the pixels back into memory laid out as described; unlock() after
// a writing lock uploads them again.
//
// An in-memory surface (the CPU backend's zone frames) has no texture and needs no device: its
// pixels live only in its CPU copy, which always exists (baseAddress() is never null), and
// lock()/unlock() leave it as it is.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/image.h"

namespace zorvik::gpu {

class Device;
class Texture;

class Surface : public std::enable_shared_from_this<Surface> {
public:
    static constexpr std::uint32_t pixelFormatCode = 0x42475241;  // 'BGRA'
    static constexpr std::size_t bytesPerElement = 4;
    static constexpr std::size_t rowAlignment = 64;

    // The row length a surface of `bytes` per row really gets.
    static std::size_t alignedBytesPerRow(std::size_t bytes);
    // Throws GpuError when the size is not positive or the texture cannot be made.
    static std::shared_ptr<Surface> make(const std::shared_ptr<Device>& device, int width, int height,
                                         ColorSpace colorSpace = ColorSpace::sRGB());
    // Throws GpuError when the size is not positive.
    static std::shared_ptr<Surface> makeInMemory(int width, int height, ColorSpace colorSpace = ColorSpace::sRGB());

    std::uint64_t id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t allocationSize() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
    const ColorSpace& colorSpace() const { return colorSpace_; }
    // Null for an in-memory surface.
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    bool isInMemory() const { return texture_ == nullptr; }
    // Whether every pixel the surface holds has alpha 1: its producer says so (a full-frame
    // opaque field). The compositor then draws it without its alpha and skips what it covers.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // Held by whoever displays the surface; the surface is in use while any token lives.
    class ShowToken {
    public:
        ShowToken() = default;
        ~ShowToken();
        ShowToken(ShowToken&& other) noexcept;
        ShowToken& operator=(ShowToken&& other) noexcept;
        ShowToken(const ShowToken&) = delete;
        ShowToken& operator=(const ShowToken&) = delete;
        void release();

    private:
        friend class Surface;
        explicit ShowToken(std::shared_ptr<Surface> surface);
        std::shared_ptr<Surface> surface_;
    };
    [[nodiscard]] ShowToken markShown();
    bool isShown() const { return shown_ > 0; }
    bool isInUse() const;

    // Counts the times the surface was handed out to be drawn again. A surface is redrawn in
    // place (a zone's pool hands its few surfaces out in turn), so its id alone does not tell a
    // compositor that showed it before that it now holds another picture; its id and this do.
    std::uint64_t redraws() const { return redraws_.load(std::memory_order_relaxed); }
    void noteRedraw() { redraws_.fetch_add(1, std::memory_order_relaxed); }

    // The CPU copy. lock() waits for GPU writes and returns the base address of allocationSize()
    // bytes, valid until unlock(); locking twice returns the same copy.
    std::uint8_t* lock(bool readOnly = false);
    void unlock();
    std::uint8_t* baseAddress() { return locked_ ? copy_.data() : nullptr; }
    // A snapshot of the pixels as an image (BGRA, premultiplied first) tagged with the colour.
    ImageRef makeImage() const;

private:
    Surface(std::shared_ptr<Texture> texture, int width, int height, ColorSpace colorSpace);

    std::shared_ptr<Texture> texture_;
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    ColorSpace colorSpace_;
    std::uint64_t id_;
    std::atomic<std::uint64_t> redraws_{0};
    bool opaque_ = false;
    int shown_ = 0;
    bool locked_ = false;
    bool lockedForWriting_ = false;
    std::vector<std::uint8_t> copy_;
};

}  // namespace zorvik::gpu

#pragma once

// A presentable surface over an X11 window or a Wayland surface. Frames are drawn into textures
// (top row first like everything else) and reach the window through CommandBuffer::presentTexture.
// A Wayland surface is always swapped, through a wl_egl_window of the surface's own, with the
// damaged rectangles where EGL takes them (EGL_KHR/EXT_swap_buffers_with_damage) so the compositor
// recomposites only those; its swap never waits for the compositor (interval 0): the owner paces
// its frames by the surface's frame callbacks. An X11 window goes one of two ways, chosen at run
// time:
//   swap          — the texture is copied upright into the window's EGL back buffer, which is
//                   swapped: the path for real GPUs;
//   sharedMemory  — only the damaged rectangles are read back and put into the window through
//                   an MIT-SHM image: the path for the software rasteriser, where a swap of a
//                   1080p window costs 50–70 ms on Xvfb and a read-back of the whole frame under
//                   one. With setPresentsOffThread(true) the device's thread only queues the
//                   present: the read-back into the
//                   image (in a GL context of the helper's own), XShmPutImage and the XSync
//                   that waits for the server run on the device's helper thread once the GPU
//                   is done, over an X connection of the surface's own, one present after
//                   another in commit order; the device's thread never waits for them (no
//                   glFinish, no XSync). The command buffer completes after them, and the
//                   texture is not written again before it has been read.
//                   Falls back to a swap when the X server has no MIT-SHM or the texture and
//                   the window differ in size.
// An X11 window must use the device's visual (Device::windowVisualID).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

class Device;
class FenceWork;
class Texture;

enum class PresentMode { automatic, swap, sharedMemory };

class WindowSurface {
public:
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // The X11 window; 0 for a Wayland surface.
    unsigned long window() const { return window_; }
    // The window's size in pixels as EGL sees it now.
    int width() const;
    int height() const;
    // 0 presents at once, 1 waits for the display's vertical blank (swap presents only).
    void setSwapInterval(int interval);
    // automatic (the default) picks sharedMemory on a software rasteriser, swap elsewhere.
    void setPresentMode(PresentMode mode) { requested_ = mode; }
    // The way the next present goes.
    PresentMode presentMode() const;
    // Off (the default): a shared-memory present is finished when commit() returns. On: it
    // finishes on the device's helper thread (see above) and the command buffer completes after
    // it; the window must then outlive the surface's pending present.
    void setPresentsOffThread(bool offThread) { offThread_ = offThread; }
    // Test hook: runs on the device's helper thread before each shared-memory present made off
    // the thread (a slow GPU: the frame completes only after it). Set it before presenting.
    void setBeforePresentForTesting(std::function<void()> hook) { beforePresent_ = std::move(hook); }

private:
    friend class Device;
    friend class CommandBuffer;
    struct SharedImage;
    WindowSurface(std::shared_ptr<Device> device, void* surface, unsigned long window, void* waylandWindow = nullptr);
    // Runs on the device's thread while a command buffer is committed; `damage` (texture pixels)
    // limits a shared-memory present, empty meaning the whole texture. Returns the part of a
    // shared-memory present that waits for the GPU, none after a swap.
    std::shared_ptr<FenceWork> present(Texture& texture, const std::vector<Region>& damage);
    void swap(Texture& texture, const std::vector<Region>& damage);
    std::shared_ptr<FenceWork> putSharedMemory(Texture& texture, const std::vector<Region>& damage);
    bool makeSharedImage(int width, int height);

    std::shared_ptr<Device> device_;
    void* surface_;
    unsigned long window_;
    void* waylandWindow_;  // the wl_egl_window of a Wayland surface, destroyed after the EGL surface
    bool swapsWithDamage_ = false;
    PresentMode requested_ = PresentMode::automatic;
    std::unique_ptr<SharedImage> shared_;
    bool sharedMemoryFailed_ = false;
    bool offThread_ = false;
    std::function<void()> beforePresent_;
    // The last shared-memory present still to reach the window: the image is not touched
    // again until it has.
    std::shared_ptr<FenceWork> pending_;
};

}  // namespace zorvik::gpu

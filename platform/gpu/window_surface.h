#pragma once

// A presentable surface over an X11 window. Frames are drawn into textures (top row first like
// everything else) and reach the window through CommandBuffer::presentTexture, which copies the
// texture upright into the window's back buffer and swaps. The window must use the device's
// visual (Device::windowVisualID).

#include <memory>

namespace zorvik::gpu {

class Device;
class Texture;

class WindowSurface {
public:
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    unsigned long window() const { return window_; }
    // The window's size in pixels as EGL sees it now.
    int width() const;
    int height() const;
    // 0 presents at once, 1 waits for the display's vertical blank.
    void setSwapInterval(int interval);

private:
    friend class Device;
    friend class CommandBuffer;
    WindowSurface(std::shared_ptr<Device> device, void* surface, unsigned long window);
    // Runs on the device's thread while a command buffer is committed.
    void present(Texture& texture);

    std::shared_ptr<Device> device_;
    void* surface_;
    unsigned long window_;
};

}  // namespace zorvik::gpu

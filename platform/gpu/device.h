#pragma once

// The GPU device: one EGL display and one OpenGL 4.5 core context, and the factory of every GPU
// object. Clip space, fragment positions and texture rows follow the top-left convention: clip
// y = +1 is the top edge, gl_FragCoord (0.5, 0.5) is the top-left pixel, texture row 0 is the
// top row, and uploads and readbacks go top row first.
//
// Threading: a device is driven by one thread at a time, the one that created it (the shared
// device: the main thread) until that thread lets it go (releaseCurrent). Objects may be
// released on any thread; their GL names are deleted the next time the device is used on its
// own thread. Command buffers complete on the main queue (base/dispatch.h): while any is in
// flight a helper thread, which never touches GL, posts polls of their fences to the main
// queue, and completion handlers run there in commit order.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Library;
class RenderPipeline;
struct RenderPipelineDescriptor;
class Texture;
class WindowSurface;

class Device : public std::enable_shared_from_this<Device> {
public:
    struct Options {
        // An Xlib `Display*` when the device presents into X11 windows, or a `wl_display*` when
        // it presents into Wayland surfaces (at most one of the two); both null for a headless
        // device on Mesa's surfaceless platform. All render offscreen the same way.
        void* x11Display = nullptr;
        void* waylandDisplay = nullptr;
    };

    // Throws GpuError when no GL 4.5 core context can be made.
    static std::shared_ptr<Device> create(const Options& options);
    // Whether the EGL device behind the options' display is a software rasteriser
    // (EGL_MESA_device_software), asked without making a GL context; none when EGL cannot say.
    static std::optional<bool> isSoftwareDevice(const Options& options);
    static std::shared_ptr<Device> create() { return create(Options{}); }
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& rendererName() const;
    bool presentsToWindows() const;
    // The X visual id a window needs for makeWindowSurface; 0 for a headless device.
    unsigned long windowVisualID() const;

    // The largest texture side and the most slices of a texture array this GPU holds.
    struct Limits {
        int maxTextureSize = 0;
        int maxArrayLayers = 0;
    };
    Limits limits() const;
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    // A buffer the CPU writes through Buffer::contents() and shaders read as uniforms or storage.
    std::shared_ptr<Buffer> makeBuffer(std::size_t length);
    std::shared_ptr<Buffer> makeBuffer(const void* bytes, std::size_t length);
    // Compiled once per source text for the life of the device (throws ShaderCompileError).
    std::shared_ptr<const Library> makeLibrary(const std::string& source);
    // Cached by library source, entry points, colour format and blending (throws
    // MissingFunctionError or ShaderCompileError).
    std::shared_ptr<const RenderPipeline> makeRenderPipeline(const RenderPipelineDescriptor& descriptor);
    std::shared_ptr<CommandBuffer> makeCommandBuffer();
    std::shared_ptr<CounterSampleBuffer> makeCounterSampleBuffer(std::size_t sampleCount);
    // A presentable surface over an X11 window (an XID); needs a device made with x11Display.
    std::shared_ptr<WindowSurface> makeWindowSurface(unsigned long x11Window);
    // A presentable surface over a Wayland surface (a `wl_surface*` of the device's display),
    // `width` x `height` buffer pixels; needs a device made with waylandDisplay. The surface's
    // role, scale and frame callbacks stay its owner's.
    std::shared_ptr<WindowSurface> makeWaylandWindowSurface(void* waylandSurface, int width, int height);

    // Host time and the GPU's timestamp counter read together (nanoseconds each).
    TimestampPair sampleTimestamps();

    // Finishes every committed command buffer whose fence has signalled, in commit order, and
    // posts its completion handlers to the main queue. Returns how many finished. The main
    // queue calls this by itself while work is in flight; a loop may call it too.
    std::size_t pollCompletions();
    std::size_t commandBuffersInFlight() const;
    // Blocks until every committed command buffer has finished (handlers are still posted).
    void waitUntilIdle();
    // Lets the context go from this thread, so that another thread may drive the device next.
    // The caller has finished its buffers (waitUntilCompleted or waitUntilIdle) and sees to it
    // that no other thread drives the device meanwhile. Nothing happens on a thread that does
    // not hold the context.
    void releaseCurrent();

    class Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The one device of the process, headless unless the desktop layer configured its X or Wayland
// display before first use; created on first use and kept for the life of the process.
std::shared_ptr<Device> sharedDevice();
// Device::isSoftwareDevice for the shared device's display (from the renderer's name once the
// device exists).
std::optional<bool> sharedDeviceIsSoftware();
// Whether the shared device has been made (a GL context exists); the CPU backend makes it only
// when something needs GL.
bool sharedDeviceExists();
// Chooses the native display of the shared device. Must precede its first use; throws GpuError
// when the shared device already exists on another display.
void configureSharedDevice(const Device::Options& options);

}  // namespace zorvik::gpu

namespace zorvik {
// The name the engine's zones, passes and batches use for the process-wide device.
inline std::shared_ptr<gpu::Device> sharedMetalDevice() { return gpu::sharedDevice(); }
}  // namespace zorvik

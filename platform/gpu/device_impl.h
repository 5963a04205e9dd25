#pragma once

// Internal to platform/gpu: the GL side of the device. Nothing outside this folder includes it.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

struct GLFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
};
GLFormat glFormat(PixelFormat format);

// Work that waits for a committed buffer's fence and then runs on the device's helper thread,
// away from the thread that drives the device, so it must not touch GL. The buffer completes
// only after its work has run: whoever waits for the buffer waits for the work too.
class FenceWork {
public:
    explicit FenceWork(std::function<void()> work) : work_(std::move(work)) {}
    // Runs the work (the first call only) and marks it done; a GpuError it throws is kept.
    void run();
    // Marks it done without running it (the device is going away).
    void abandon();
    bool isDone() const;
    void waitUntilDone() const;
    // Why the work failed; empty when it did not (read once done).
    const std::string& error() const { return error_; }

private:
    std::function<void()> work_;
    mutable std::mutex mutex_;
    mutable std::condition_variable doneChanged_;
    bool started_ = false;
    bool done_ = false;
    std::string error_;
};

class Device::Impl {
public:
    Impl(EGLDisplay display, EGLConfig windowConfig, EGLContext context, bool windows);
    ~Impl();

    // Makes the context current on this thread (and runs deletions queued from other threads).
    // Throws GpuError when the context is current on another thread.
    void makeCurrent();
    bool isCurrent() const;
    // Makes a window surface (or none) the draw surface of the context.
    void bindSurface(EGLSurface surface);
    // Deletes GL objects now when this thread drives the device, else on its next use.
    void destroyLater(std::function<void()> destroy);

    GLuint sampler(const SamplerDescriptor& descriptor);
    GLuint takeQuery();
    void giveQuery(GLuint query);
    // A GL buffer of at least `length` bytes for a command buffer's copied bytes.
    std::pair<GLuint, std::size_t> takeStreamBuffer(std::size_t length);
    void giveStreamBuffer(GLuint name, std::size_t capacity);

    // Takes a committed buffer; its completion is awaited on the helper thread through an EGL
    // fence made now, right after the buffer's GL fence. `work` runs there once it signalled.
    void addInFlight(std::shared_ptr<CommandBuffer> buffer, std::vector<std::shared_ptr<FenceWork>> work = {});
    // Whether the helper thread waits on fences (EGL_KHR_fence_sync), so that FenceWork can run
    // there; without it the helper only polls and such work must be done in place.
    bool helperWaitsOnFences();
    // For FenceWork that reads GL objects: on the device's thread nothing to do; on the helper
    // thread a context of its own, sharing the device's objects, made current on first use.
    // Throws GpuError when there is none.
    void makeReadContextCurrent();
    std::size_t finishSignalled(bool waitForAll, const CommandBuffer* until);

    EGLDisplay display;
    EGLConfig windowConfig;
    EGLContext context;
    bool windows;
    void* x11Display = nullptr;      // the Xlib display of a device that presents into X11 windows
    void* waylandDisplay = nullptr;  // the wl_display of one that presents into Wayland surfaces
    std::string renderer;
    GLuint emptyVertexArray = 0;
    GLint uniformAlignment = 16;
    GLint storageAlignment = 16;
    GLint maxTextureSize = 0;
    GLint maxArrayLayers = 0;
    EGLSurface boundSurface = EGL_NO_SURFACE;
    // The thread that last drove the device, where completions are polled, and whether a poll
    // is queued. Shared so that a queued poll can look without holding the device: holding it
    // could make the poll its last owner and destroy it away from the thread its context is
    // current on.
    struct PollState {
        std::atomic<std::thread::id> driver{};
        std::atomic<bool> posted{false};
    };
    std::shared_ptr<PollState> poll = std::make_shared<PollState>();
    std::weak_ptr<Device> self;

    std::mutex cacheMutex;
    std::map<std::string, std::shared_ptr<const Library>> libraries;
    std::map<std::tuple<std::string, std::string, std::string, int, std::string>, std::shared_ptr<const RenderPipeline>>
        pipelines;
    std::map<std::pair<std::string, bool>, GLuint> entryStubs;

private:
    void runGarbage();
    void startTicker();
    void tick();

    std::vector<std::pair<SamplerDescriptor, GLuint>> samplers_;
    std::vector<GLuint> freeQueries_;
    std::multimap<std::size_t, GLuint> freeStreamBuffers_;

    std::mutex garbageMutex_;
    std::vector<std::function<void()>> garbage_;

    // Committed command buffers, oldest first; touched on the device's thread only, the count
    // also by the ticker.
    std::deque<std::shared_ptr<CommandBuffer>> inFlight_;
    std::mutex tickMutex_;
    std::condition_variable tickChanged_;
    std::size_t inFlightCount_ = 0;
    std::size_t finishedCount_ = 0;
    std::size_t committedCount_ = 0;
    // What the helper waits on, oldest first: an EGL fence (none where the driver has no fence
    // syncs: then it polls) and the buffer's place in commit order.
    struct Wait {
        EGLSyncKHR sync;
        std::size_t serial;
        std::vector<std::shared_ptr<FenceWork>> work;
    };
    std::deque<Wait> waits_;
    // EGL_KHR_fence_sync, looked up once on the device's thread: libepoxy resolves EGL entry
    // points against the calling thread's current display, which the helper thread never has.
    PFNEGLCREATESYNCKHRPROC createSync_ = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC clientWaitSync_ = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroySync_ = nullptr;
    bool syncLookedUp_ = false;
    EGLContext helperContext_ = EGL_NO_CONTEXT;  // the helper thread's own
    bool stopping_ = false;
    std::thread ticker_;

    friend class Device;
};

}  // namespace zorvik::gpu

/*
 * Implements the EGL and OpenGL 4.5 core device: it picks and initialises an X11, Wayland or
 * surfaceless EGL display, makes one context, and creates textures, buffers, samplers and command
 * buffers on it. Device::Impl keeps committed command buffers in commit order; addInFlight pairs
 * each with an EGL fence and a serial, and a ticker thread waits on those fences outside GL, runs
 * their fence work and posts polls to the main queue, where finishSignalled retires finished
 * buffers from the front. GL objects released on a thread that lacks the context go through
 * destroyLater and are deleted by runGarbage on the next makeCurrent. A process-wide shared device
 * is made lazily under a mutex from the options that configureSharedDevice last set.
 */
#include "platform/gpu/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include <malloc.h>

#include <optional>
#include <string_view>

#include "base/dispatch.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/gpu_time.h"
#include "platform/gpu/library.h"
#include "platform/gpu/render_backend.h"
#include "platform/gpu/texture.h"
#include "platform/gpu/window_surface.h"

namespace zorvik::gpu {

namespace {

// Reads eglGetError, which also clears this thread's EGL error, so it must be called right after
// the failing EGL call. The code is printed as at least four hex digits after the message.
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " (EGL error " + code + ")";
}

// Client extensions are asked of EGL_NO_DISPLAY, so this works before any display exists.
bool hasClientExtension(const char* name) { return epoxy_has_egl_extension(EGL_NO_DISPLAY, name); }

// Prefers an opaque 8-bit RGB window configuration, with an X visual for X11 windows (Wayland
// configurations have none); wallpaper windows are opaque.
EGLConfig chooseWindowConfig(EGLDisplay display, bool needsVisual) {
    // Only window-capable desktop GL configurations with at least 8 bits of red, green and blue
    // match; alpha is left open here and weighed in the loop below.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    // The first call passes no array and only counts the matches, so the vector below can be
    // sized.
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count == 0)
        throw GpuError(eglErrorText("no EGL configuration for windows"));
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(display, attributes, configs.data(), count, &count);
    EGLConfig best = nullptr;
    for (EGLConfig config : configs) {
        EGLint visual = 0, alpha = 0, red = 0;
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual);
        eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &alpha);
        eglGetConfigAttrib(display, config, EGL_RED_SIZE, &red);
        // EGL sizes are minimums, so deeper configurations such as 10-bit red also match and are
        // skipped here.
        if ((needsVisual && visual == 0) || red != 8) continue;
        // The first match without alpha wins at once; otherwise the first match with alpha is kept
        // as the fallback.
        if (alpha == 0) return config;
        if (!best) best = config;
    }
    if (!best)
        throw GpuError(needsVisual ? "no EGL window configuration has an X visual"
                                   : "no 8-bit EGL window configuration");
    return best;
}

// Whole seconds scaled to nanoseconds plus the remainder, e.g. 3 s and 5 ns give 3000000005.
std::uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

// Every filter other than linear maps to nearest.
GLenum glFilter(SamplerFilter filter) { return filter == SamplerFilter::linear ? GL_LINEAR : GL_NEAREST; }

GLenum glAddress(SamplerAddress address) {
    switch (address) {
        case SamplerAddress::clampToEdge: return GL_CLAMP_TO_EDGE;
        // Border clamping reads the sampler's border colour, which sampler() sets to transparent
        // black, so samples outside the texture read zero.
        case SamplerAddress::clampToZero: return GL_CLAMP_TO_BORDER;
        case SamplerAddress::repeat: return GL_REPEAT;
    }
    // Reached only for a value outside the enumeration.
    return GL_CLAMP_TO_EDGE;
}

}  // namespace

// Internal storage format, then the client pixel format and component type used for uploads and
// readbacks; BGRA8 is stored as RGBA8 and only transferred in BGRA order.
GLFormat glFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case PixelFormat::rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case PixelFormat::rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case PixelFormat::r8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case PixelFormat::r32Float: return {GL_R32F, GL_RED, GL_FLOAT};
        case PixelFormat::rg32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// Client-side bytes per pixel, e.g. RGBA16Float is four 2-byte halves and RG32Float two 4-byte
// floats, 8 bytes each.
std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra8Unorm:
        case PixelFormat::rgba8Unorm:
        case PixelFormat::r32Float: return 4;
        case PixelFormat::rgba16Float:
        case PixelFormat::rg32Float: return 8;
        case PixelFormat::r8Unorm: return 1;
    }
    return 4;
}

const char* pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra8Unorm: return "BGRA8Unorm";
        case PixelFormat::rgba8Unorm: return "RGBA8Unorm";
        case PixelFormat::rgba16Float: return "RGBA16Float";
        case PixelFormat::r8Unorm: return "R8Unorm";
        case PixelFormat::r32Float: return "R32Float";
        case PixelFormat::rg32Float: return "RG32Float";
    }
    return "?";
}

// --- FenceWork --------------------------------------------------------------------------------

void FenceWork::run() {
    // The work runs at most once: a second run, or a run after abandon, returns at once. It is
    // moved out under the lock so it runs without holding the mutex.
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (done_ || started_) return;
        started_ = true;
        work = std::move(work_);
    }
    try {
        if (work) work();
    } catch (const GpuError& failure) {
        // Only GpuError is caught; its message is kept in error_ before the work is marked done.
        error_ = failure.what();
    }
    abandon();
}

// Marks the work done without running it and drops the callable, then wakes every waiter after the
// lock is released.
void FenceWork::abandon() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        work_ = nullptr;
    }
    doneChanged_.notify_all();
}

bool FenceWork::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void FenceWork::waitUntilDone() const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups and returns at once when the work is already
    // done.
    doneChanged_.wait(lock, [this] { return done_; });
}

// --- Impl -------------------------------------------------------------------------------------

Device::Impl::Impl(EGLDisplay display, EGLConfig windowConfig, EGLContext context, bool windows)
    : display(display), windowConfig(windowConfig), context(context), windows(windows) {}

// Stops and joins the ticker thread so that tick never outlives the members it reads.
Device::Impl::~Impl() {
    {
        std::lock_guard lock(tickMutex_);
        stopping_ = true;
    }
    tickChanged_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

bool Device::Impl::isCurrent() const { return eglGetCurrentContext() == context; }

// When the context is not current here it is bound with the last bound surface; failing that,
// another thread holds it and the call throws.
void Device::Impl::makeCurrent() {
    if (!isCurrent()) {
        if (!eglMakeCurrent(display, boundSurface, boundSurface, context))
            throw GpuError(eglErrorText("the GPU device is in use on another thread"));
    }
    // The ticker's posted polls compare against this thread id, so only the thread driving the
    // device finishes buffers from the main queue.
    poll->driver = std::this_thread::get_id();
    // Deletions queued by other threads run here, with the context current.
    runGarbage();
}

void Device::Impl::bindSurface(EGLSurface surface) {
    // Nothing to do when this surface is already bound and current on this thread.
    if (boundSurface == surface && isCurrent()) return;
    if (!eglMakeCurrent(display, surface, surface, context))
        throw GpuError(eglErrorText("could not make the window surface current"));
    // Remembered so that makeCurrent rebinds the same surface later.
    boundSurface = surface;
}

// With the context current on this thread the destroy runs at once; otherwise it waits in garbage_
// until the next makeCurrent.
void Device::Impl::destroyLater(std::function<void()> destroy) {
    if (isCurrent()) {
        destroy();
        return;
    }
    std::lock_guard lock(garbageMutex_);
    garbage_.push_back(std::move(destroy));
}

void Device::Impl::runGarbage() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(garbageMutex_);
        if (garbage_.empty()) return;
        // The list is swapped out under the lock so destroy functions run unlocked and may call
        // destroyLater themselves, which then runs at once since the context is current.
        work.swap(garbage_);
    }
    for (auto& destroy : work) destroy();
}

// A linear search over samplers made so far; a GL sampler is created only for a descriptor not
// seen before, and the cache holds it for the device's life.
GLuint Device::Impl::sampler(const SamplerDescriptor& descriptor) {
    for (const auto& [known, name] : samplers_)
        if (known == descriptor) return name;
    GLuint name = 0;
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(glFilter(descriptor.minFilter)));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(glFilter(descriptor.magFilter)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(glAddress(descriptor.addressX)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(glAddress(descriptor.addressY)));
    const GLfloat transparent[4] = {0, 0, 0, 0};
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, transparent);
    samplers_.emplace_back(descriptor, name);
    return name;
}

// Reuses the most recently returned query name before generating a new one.
GLuint Device::Impl::takeQuery() {
    if (!freeQueries_.empty()) {
        GLuint query = freeQueries_.back();
        freeQueries_.pop_back();
        return query;
    }
    GLuint query = 0;
    glGenQueries(1, &query);
    return query;
}

void Device::Impl::giveQuery(GLuint query) { freeQueries_.push_back(query); }

// lower_bound on the capacity-keyed free list gives the smallest free buffer of at least `length`
// bytes; the result carries that buffer's real capacity, which may exceed `length`.
std::pair<GLuint, std::size_t> Device::Impl::takeStreamBuffer(std::size_t length) {
    auto found = freeStreamBuffers_.lower_bound(length);
    if (found != freeStreamBuffers_.end()) {
        auto result = std::make_pair(found->second, found->first);
        freeStreamBuffers_.erase(found);
        return result;
    }
    // New capacities are powers of two from 4096, e.g. 10000 bytes gives 4096, 8192, then 16384;
    // zero bytes gives 4096.
    std::size_t capacity = 4096;
    while (capacity < length) capacity *= 2;
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // Immutable storage with dynamic storage bits, so the contents can be rewritten with
    // glNamedBufferSubData.
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_STORAGE_BIT);
    return {name, capacity};
}

// The capacity passed back must be the one takeStreamBuffer returned, since it is the key later
// lookups match against.
void Device::Impl::giveStreamBuffer(GLuint name, std::size_t capacity) { freeStreamBuffers_.emplace(capacity, name); }

// The entry points are looked up once per device. Fences are used only when create, client-wait
// and destroy are all present; missing either of the last two clears createSync_.
bool Device::Impl::helperWaitsOnFences() {
    if (!syncLookedUp_) {
        syncLookedUp_ = true;
        if (epoxy_has_egl_extension(display, "EGL_KHR_fence_sync")) {
            createSync_ = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
            clientWaitSync_ =
                reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
            destroySync_ = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
            if (!clientWaitSync_ || !destroySync_) createSync_ = nullptr;
        }
    }
    return createSync_ != nullptr;
}

// Returns at once on a thread that holds the device's context or the helper context. Otherwise a
// helper context sharing the device context's objects is made once and bound here without a
// surface.
void Device::Impl::makeReadContextCurrent() {
    if (isCurrent() || (helperContext_ != EGL_NO_CONTEXT && eglGetCurrentContext() == helperContext_)) return;
    if (helperContext_ == EGL_NO_CONTEXT) {
        eglBindAPI(EGL_OPENGL_API);  // the bound API is per thread
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // The same configuration rule as Device::create, so the helper matches the context it
        // shares with.
        helperContext_ = eglCreateContext(display, windowConfig ? windowConfig : EGL_NO_CONFIG_KHR, context, attributes);
        if (helperContext_ == EGL_NO_CONTEXT) throw GpuError(eglErrorText("no GL context for the device's helper"));
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, helperContext_))
        throw GpuError(eglErrorText("the device's helper context could not be made current"));
    // Rows read back are tightly packed, without padding each row to 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Records a committed buffer at the back of the in-flight list and places a fence after its
// commands, tagged with the next serial for the ticker.
void Device::Impl::addInFlight(std::shared_ptr<CommandBuffer> buffer, std::vector<std::shared_ptr<FenceWork>> work) {
    inFlight_.push_back(std::move(buffer));
    EGLSyncKHR sync = helperWaitsOnFences() ? createSync_(display, EGL_SYNC_FENCE_KHR, nullptr) : EGL_NO_SYNC_KHR;
    glFlush();  // the fence must reach the GPU before another thread waits on it
    // Without fences, any fence work runs here after glFinish, and the wait entry carries none, so
    // the ticker only polls for it.
    if (sync == EGL_NO_SYNC_KHR) {
        // Nothing to wait on away from here: the work runs now, after the GPU.
        if (!work.empty()) glFinish();
        for (const auto& item : work) item->run();
        work.clear();
    }
    {
        std::lock_guard lock(tickMutex_);
        // inFlightCount_ mirrors inFlight_.size() under tickMutex_, so commandBuffersInFlight can
        // read it from any thread without touching inFlight_.
        inFlightCount_ = inFlight_.size();
        waits_.push_back({sync, ++committedCount_, std::move(work)});
    }
    // The ticker thread starts on the first commit and is then woken for the new wait.
    startTicker();
    tickChanged_.notify_all();
}

// Retires buffers from the front while each reports finished, so a later buffer never finishes
// before an earlier one. waitForAll blocks on each; `until` blocks while that buffer is still
// committed. For example, with A, B and C in flight and `until` = B, it waits for A and B, then
// takes C only if it has already signalled.
std::size_t Device::Impl::finishSignalled(bool waitForAll, const CommandBuffer* until) {
    // Finished buffers let go of the device; should that have been the last owner, the device
    // ends here, on its own thread, after the loop.
    const std::shared_ptr<Device> keep = self.lock();
    std::size_t finished = 0;
    while (!inFlight_.empty()) {
        const bool wait = waitForAll || (until && until->status() == CommandBufferStatus::committed);
        std::shared_ptr<CommandBuffer> front = inFlight_.front();
        if (!front->finishIfSignalled(wait)) break;
        inFlight_.pop_front();
        ++finished;
    }
    // finishedCount_ is what the ticker compares serials with, to drop waits this thread has
    // already finished.
    std::lock_guard lock(tickMutex_);
    inFlightCount_ = inFlight_.size();
    finishedCount_ += finished;
    return finished;
}

void Device::Impl::startTicker() {
    // One ticker per device, started once and joined at shutdown.
    if (ticker_.joinable()) return;
    ticker_ = std::thread([this] { tick(); });
}

// Never touches GL: it waits in EGL for the oldest committed buffer's fence and then queues one
// poll on the main queue, which finishes every buffer done by then, handlers and all. The main
// queue is not busy polling while the GPU works. A buffer the device's thread finished first
// (waitUntilIdle) is simply dropped from the wait list. Without EGL fences it polls, backing
// off to 1 ms while the GPU is busy with something long.
void Device::Impl::tick() {
    using std::chrono::microseconds;
    microseconds interval(50);
    std::size_t lastFinished = 0;
    // The exchange lets at most one poll sit on the main queue at a time; the queued poll clears
    // the flag when it runs.
    auto postPoll = [this] {
        if (poll->posted.exchange(true)) return;
        // The device is held weakly, so a poll still queued after the device has gone does
        // nothing.
        dispatchMain([weak = self, state = poll] {
            state->posted = false;
            // A device driven by another thread finishes its buffers there (waitUntilCompleted,
            // pollCompletions); polling here would take its context away.
            if (state->driver != std::this_thread::get_id()) return;
            if (auto device = weak.lock()) device->pollCompletions();
        });
    };
    std::unique_lock lock(tickMutex_);
    for (;;) {
        // Sleeps until there is a wait or a stop request.
        tickChanged_.wait(lock, [this] { return stopping_ || !waits_.empty(); });
        if (stopping_) break;
        // Copied so the lock can be released during the wait. Serials count commits: after three
        // commits with serials 1 to 3 and a waitUntilIdle, finishedCount_ is 3 and all three
        // entries are dropped by the branch below.
        Wait front = waits_.front();
        if (finishedCount_ >= front.serial) {  // finished on the device's thread already
            waits_.pop_front();
            lock.unlock();
            if (front.sync != EGL_NO_SYNC_KHR) destroySync_(display, front.sync);
            for (const auto& work : front.work) work->run();  // none: a buffer with work waits for it
            lock.lock();
            continue;
        }
        lock.unlock();
        if (front.sync != EGL_NO_SYNC_KHR) {
            constexpr EGLTimeKHR slice = 50'000'000;  // ns: looks at stopping_ this often
            // No flags and a 50 ms timeout; on timeout the loop goes round again, rechecking
            // stopping_ and finishedCount_.
            EGLint result = clientWaitSync_(display, front.sync, 0, slice);
            lock.lock();
            if (result == EGL_TIMEOUT_EXPIRED_KHR) continue;
            // Signalled (or failed: the poll reports the GL fence's verdict).
            waits_.pop_front();
            lock.unlock();
            destroySync_(display, front.sync);
            // Fence work runs on this thread, after the fence, before the poll that finishes the
            // buffer is posted.
            for (const auto& work : front.work) work->run();
            postPoll();
            lock.lock();
            continue;
        }
        // Without a fence the entry stays until finishedCount_ reaches its serial. The sleep is 50
        // µs after progress, otherwise doubling 100, 200, 400, 800 up to 1000 µs.
        interval = finishedCount_ != lastFinished ? microseconds(50) : std::min(interval * 2, microseconds(1000));
        lastFinished = finishedCount_;
        postPoll();
        std::this_thread::sleep_for(interval);
        lock.lock();
    }
    // On stop, remaining fences are destroyed and their work abandoned, so threads in
    // FenceWork::waitUntilDone wake instead of blocking.
    for (const Wait& w : waits_) {
        if (w.sync != EGL_NO_SYNC_KHR) destroySync_(display, w.sync);
        for (const auto& work : w.work) work->abandon();
    }
    waits_.clear();
    // The helper context is unbound from this thread and destroyed as the ticker exits, then the
    // thread's EGL state is released.
    if (helperContext_ != EGL_NO_CONTEXT) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, helperContext_);
        helperContext_ = EGL_NO_CONTEXT;
        eglReleaseThread();
    }
}

// --- Device -----------------------------------------------------------------------------------

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

namespace {

// The software rasteriser allocates and frees large blocks on every frame that loads its target.
// With glibc's default trim threshold each free hands the memory back to the system and the
// next frame faults it in again page by page, which made a frame of a few small damaged
// rectangles cost more than a full redraw at 1080p. Freed memory up to 64 MiB stays with the
// process instead; set once, for the process, when the first such device is made.
void keepFreedMemoryForSoftwareRendering() {
    // The static initialiser runs once per process, even with concurrent callers; mallopt returns
    // 1 on success, and the result is not used further.
    static const bool done = [] { return mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1; }();
    (void)done;
}

}  // namespace

namespace {

// The initialised EGL display of the options; EGL_NO_DISPLAY when there is none.
EGLDisplay initialisedDisplay(const Device::Options& options) {
    // Picks the platform the same way as Device::create, but returns EGL_NO_DISPLAY instead of
    // throwing when a platform, display or initialisation is missing.
    EGLDisplay display = EGL_NO_DISPLAY;
    if (options.x11Display) {
        if (hasClientExtension("EGL_KHR_platform_x11") || hasClientExtension("EGL_EXT_platform_x11"))
            display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, options.x11Display, nullptr);
    } else if (options.waylandDisplay) {
        if (hasClientExtension("EGL_KHR_platform_wayland") || hasClientExtension("EGL_EXT_platform_wayland"))
            display = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, options.waylandDisplay, nullptr);
    } else if (hasClientExtension("EGL_MESA_platform_surfaceless")) {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
    return display;
}

}  // namespace

std::optional<bool> Device::isSoftwareDevice(const Options& options) {
    // Without device queries there is no way to reach the EGL device behind the display, so the
    // answer is unknown.
    if (!hasClientExtension("EGL_EXT_device_query")) return std::nullopt;
    const EGLDisplay display = initialisedDisplay(options);
    if (display == EGL_NO_DISPLAY) return std::nullopt;
    EGLAttrib device = 0;
    if (!eglQueryDisplayAttribEXT(display, EGL_DEVICE_EXT, &device) || device == 0) return std::nullopt;
    const char* extensions = eglQueryDeviceStringEXT(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
    if (!extensions) return std::nullopt;
    // Walks the space-separated list token by token and matches whole names only, so a longer name
    // that merely begins with this one does not count.
    for (std::string_view rest(extensions); !rest.empty();) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == "EGL_MESA_device_software") return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

std::shared_ptr<Device> Device::create(const Options& options) {
    // At most one native display may be given.
    if (options.x11Display && options.waylandDisplay)
        throw GpuError("a GPU device presents into X11 windows or Wayland surfaces, not both");
    EGLDisplay display = EGL_NO_DISPLAY;
    if (options.x11Display) {
        if (!hasClientExtension("EGL_KHR_platform_x11") && !hasClientExtension("EGL_EXT_platform_x11"))
            throw GpuError("EGL cannot present into X11 windows here");
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, options.x11Display, nullptr);
    } else if (options.waylandDisplay) {
        if (!hasClientExtension("EGL_KHR_platform_wayland") && !hasClientExtension("EGL_EXT_platform_wayland"))
            throw GpuError("EGL cannot present into Wayland surfaces here");
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, options.waylandDisplay, nullptr);
    } else {
        if (!hasClientExtension("EGL_MESA_platform_surfaceless"))
            throw GpuError("EGL has no surfaceless platform (Mesa's EGL is needed for headless rendering)");
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) throw GpuError(eglErrorText("no EGL display"));
    // Displays stay initialised for the process: eglTerminate would end every device on them.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) throw GpuError(eglErrorText("EGL could not be initialised"));
    // The bound API is per thread; it must be desktop OpenGL before the context is created below.
    if (!eglBindAPI(EGL_OPENGL_API)) throw GpuError(eglErrorText("EGL has no desktop OpenGL"));
    // Needed because makeCurrent and the helper context bind the context with EGL_NO_SURFACE.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
        throw GpuError("EGL cannot make a context current without a surface");

    const bool windows = options.x11Display || options.waylandDisplay;
    EGLConfig config = nullptr;
    if (windows) {
        config = chooseWindowConfig(display, options.x11Display != nullptr);
    } else if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0)
            throw GpuError(eglErrorText("no EGL configuration for OpenGL"));
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                          contextAttributes);
    if (context == EGL_NO_CONTEXT) throw GpuError(eglErrorText("no OpenGL 4.5 core context"));

    auto impl = std::make_unique<Impl>(display, config, context, windows);
    impl->x11Display = options.x11Display;
    impl->waylandDisplay = options.waylandDisplay;
    // The constructor is private, so the shared pointer is built from `new` instead of
    // make_shared.
    std::shared_ptr<Device> device(new Device(std::move(impl)));
    Impl& gl = device->impl();
    // The weak self is what queued polls lock and what finishSignalled holds while retiring
    // buffers.
    gl.self = device;
    // Also records the creating thread as the one driving the device.
    gl.makeCurrent();
    // The top-left convention everywhere: clip y = +1 lands in texture row 0.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // A core profile draws only with a vertex array bound, so an empty one stays bound for draws
    // that fetch no vertex attributes.
    glCreateVertexArrays(1, &gl.emptyVertexArray);
    glBindVertexArray(gl.emptyVertexArray);
    // Offsets into uniform and storage buffers bound by range must be multiples of these
    // alignments.
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &gl.uniformAlignment);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &gl.storageAlignment);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl.maxTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &gl.maxArrayLayers);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    gl.renderer = renderer ? renderer : "";
    // Matched on the renderer string, so only llvmpipe devices change the process's malloc trim
    // threshold.
    if (gl.renderer.find("llvmpipe") != std::string::npos) keepFreedMemoryForSoftwareRendering();
    return device;
}

Device::~Device() {
    // The ticker is stopped and joined first, so it neither posts polls nor runs fence work while
    // the device tears down.
    Impl& gl = *impl_;
    {
        std::lock_guard lock(gl.tickMutex_);
        gl.stopping_ = true;
    }
    gl.tickChanged_.notify_all();
    if (gl.ticker_.joinable()) gl.ticker_.join();
    try {
        gl.makeCurrent();
        // Buffers still in flight are waited for and finished before cached libraries and
        // pipelines are released and queued deletions run.
        gl.finishSignalled(true, nullptr);
        gl.libraries.clear();
        gl.pipelines.clear();
        gl.runGarbage();
    } catch (const GpuError&) {
        // Another thread holds the context; its objects go with the context below.
    }
    // The context is unbound here before eglDestroyContext, so it is freed at once.
    if (gl.isCurrent()) eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(gl.display, gl.context);
    // A thread left without a current context gives back EGL's per-thread state, which a
    // worker thread's exit would otherwise leak.
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) eglReleaseThread();
}

const std::string& Device::rendererName() const { return impl_->renderer; }
bool Device::presentsToWindows() const { return impl_->windows; }

unsigned long Device::windowVisualID() const {
    // Only an X11 device has a visual; Wayland and headless devices report 0.
    if (!impl_->x11Display) return 0;
    EGLint visual = 0;
    eglGetConfigAttrib(impl_->display, impl_->windowConfig, EGL_NATIVE_VISUAL_ID, &visual);
    return static_cast<unsigned long>(visual);
}

Device::Limits Device::limits() const { return {impl_->maxTextureSize, impl_->maxArrayLayers}; }

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& descriptor) {
    Impl& gl = *impl_;
    gl.makeCurrent();
    const bool array = descriptor.type == TextureType::texture2DArray;
    // Each side must lie in 1 to the GPU's maximum texture size; any other value throws before GL
    // is touched.
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.width > gl.maxTextureSize ||
        descriptor.height > gl.maxTextureSize)
        throw GpuError("a texture of " + std::to_string(descriptor.width) + "×" + std::to_string(descriptor.height) +
                       " pixels is outside what the GPU holds");
    // A plain 2D texture must have exactly one slice, e.g. type texture2D with arrayLength 2
    // throws, and arrays are limited to the GPU's layer count.
    if (descriptor.arrayLength < 1 || (!array && descriptor.arrayLength != 1) ||
        descriptor.arrayLength > gl.maxArrayLayers)
        throw GpuError("a texture array of " + std::to_string(descriptor.arrayLength) + " slices is not possible");
    // Drains earlier GL errors so the check below sees only this allocation's.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateTextures(array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, 1, &name);
    const GLFormat format = glFormat(descriptor.format);
    if (array)
        glTextureStorage3D(name, 1, format.internalFormat, descriptor.width, descriptor.height, descriptor.arrayLength);
    else
        glTextureStorage2D(name, 1, format.internalFormat, descriptor.width, descriptor.height);
    // Storage has a single level, and the maximum level 0 keeps the texture complete without
    // mipmaps.
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        throw GpuError("the GPU has no memory for a texture of " + std::to_string(descriptor.width) + "×" +
                       std::to_string(descriptor.height) + " pixels");
    }
    return std::shared_ptr<Texture>(new Texture(shared_from_this(), descriptor, name));
}

std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length) {
    Impl& gl = *impl_;
    gl.makeCurrent();
    // Zero-sized storage is a GL error, so a zero-length buffer gets 1 byte while the buffer still
    // reports `length`.
    const std::size_t size = std::max<std::size_t>(length, 1);
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // The mapping is persistent and coherent: it stays valid for the buffer's life, and CPU writes
    // reach the GPU without explicit flushes.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), nullptr, flags);
    void* contents = glMapNamedBufferRange(name, 0, static_cast<GLsizeiptr>(size), flags);
    if (!contents) {
        glDeleteBuffers(1, &name);
        throw GpuError("the GPU has no memory for a buffer of " + std::to_string(length) + " bytes");
    }
    // New buffers start zeroed.
    std::memset(contents, 0, size);
    return std::shared_ptr<Buffer>(new Buffer(shared_from_this(), name, length, contents));
}

std::shared_ptr<Buffer> Device::makeBuffer(const void* bytes, std::size_t length) {
    auto buffer = makeBuffer(length);
    // Nothing is copied for zero bytes, so `bytes` is not read in that case.
    if (length) std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

std::shared_ptr<CommandBuffer> Device::makeCommandBuffer() {
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(shared_from_this()));
}

std::shared_ptr<CounterSampleBuffer> Device::makeCounterSampleBuffer(std::size_t sampleCount) {
    // No GL work happens here, so the context is not made current.
    return std::make_shared<CounterSampleBuffer>(sampleCount);
}

TimestampPair Device::sampleTimestamps() {
    impl_->makeCurrent();
    GLint64 gpu = 0;
    glGetInteger64v(GL_TIMESTAMP, &gpu);
    // Host time is read right after the GPU timestamp, so the pair is close in time.
    return {monotonicNanoseconds(), static_cast<std::uint64_t>(gpu)};
}

std::size_t Device::pollCompletions() {
    impl_->makeCurrent();
    // Does not block: it retires only buffers whose fences have already signalled.
    return impl_->finishSignalled(false, nullptr);
}

std::size_t Device::commandBuffersInFlight() const {
    std::lock_guard lock(impl_->tickMutex_);
    return impl_->inFlightCount_;
}

void Device::waitUntilIdle() {
    impl_->makeCurrent();
    // Blocks on each in-flight buffer in commit order until none is left.
    impl_->finishSignalled(true, nullptr);
}

void Device::releaseCurrent() {
    Impl& gl = *impl_;
    // Only the thread holding the context unbinds it; any other thread returns untouched.
    if (!gl.isCurrent()) return;
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // A thread left without a context gives back EGL's per-thread state, which a worker
    // thread's exit would otherwise leak.
    eglReleaseThread();
}

// --- the shared device --------------------------------------------------------------------------

namespace {
std::mutex sharedMutex;
Device::Options sharedOptions;
// Deliberately never destroyed: the device lives for the process, and tearing down a GL
// context during static destruction races the driver's own threads.
std::shared_ptr<Device>* sharedInstance = nullptr;
}  // namespace

std::shared_ptr<Device> sharedDevice() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance) {
        // If create throws, sharedInstance stays null and the next call tries again with the same
        // options.
        sharedInstance = new std::shared_ptr<Device>(Device::create(sharedOptions));
        // Called only after a device has been made.
        markProcessGPUTimeAvailable();
    }
    return *sharedInstance;
}

std::optional<bool> sharedDeviceIsSoftware() {
    Device::Options options;
    {
        std::lock_guard lock(sharedMutex);
        // Once the device exists its renderer name answers, without another EGL query.
        if (sharedInstance) return isSoftwareRasterizer((*sharedInstance)->rendererName());
        options = sharedOptions;
    }
    // The options are copied so the EGL query runs without holding the mutex.
    return Device::isSoftwareDevice(options);
}

bool sharedDeviceExists() {
    std::lock_guard lock(sharedMutex);
    return sharedInstance != nullptr;
}

void configureSharedDevice(const Device::Options& options) {
    std::lock_guard lock(sharedMutex);
    // After creation the same displays are accepted without effect, and different ones throw.
    if (sharedInstance) {
        if (options.x11Display != sharedOptions.x11Display || options.waylandDisplay != sharedOptions.waylandDisplay)
            throw GpuError("the shared GPU device already runs on another display");
        return;
    }
    // Before first use, the last options set are the ones the shared device is made with.
    sharedOptions = options;
}

}  // namespace zorvik::gpu

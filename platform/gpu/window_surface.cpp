#include "platform/gpu/window_surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <wayland-egl.h>

#include <algorithm>

#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/render_backend.h"
#include "platform/gpu/texture.h"

namespace zorvik::gpu {

// A window-sized MIT-SHM image on an X connection of its own: the helper thread puts it into the
// window while the device's thread goes on, and Xlib connections are not to be shared between
// threads that way. The segment is marked for removal as soon as the server has attached it, so
// it never outlives both processes.
struct WindowSurface::SharedImage {
    Display* display = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    GC gc = nullptr;
    bool attached = false;
    bool ownsDisplay = false;

    ~SharedImage() {
        if (!display) return;
        if (attached) XShmDetach(display, &segment);
        if (image) XDestroyImage(image);  // frees the XImage, not the segment's memory
        if (segment.shmaddr) shmdt(segment.shmaddr);
        if (gc) XFreeGC(display, gc);
        if (ownsDisplay) XCloseDisplay(display);
        else XSync(display, False);
    }
};

std::shared_ptr<WindowSurface> Device::makeWindowSurface(unsigned long x11Window) {
    Impl& gl = *impl_;
    if (!gl.windows) throw GpuError("a headless GPU device cannot present into windows");
    gl.makeCurrent();
    unsigned long window = x11Window;
    EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(gl.display, gl.windowConfig, &window, nullptr);
    if (surface == EGL_NO_SURFACE) throw GpuError("no EGL surface for X11 window " + std::to_string(x11Window));
    return std::shared_ptr<WindowSurface>(new WindowSurface(shared_from_this(), surface, x11Window));
}

std::shared_ptr<WindowSurface> Device::makeWaylandWindowSurface(void* waylandSurface, int width, int height) {
    Impl& gl = *impl_;
    if (!gl.waylandDisplay) throw GpuError("only a GPU device made on a Wayland display presents into its surfaces");
    if (!waylandSurface || width < 1 || height < 1)
        throw GpuError("a Wayland window surface needs a surface and a positive size");
    gl.makeCurrent();
    wl_egl_window* window = wl_egl_window_create(static_cast<wl_surface*>(waylandSurface), width, height);
    if (!window) throw GpuError("no EGL window for the Wayland surface");
    EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(gl.display, gl.windowConfig, window, nullptr);
    if (surface == EGL_NO_SURFACE) {
        wl_egl_window_destroy(window);
        throw GpuError(std::string("no EGL surface for the Wayland surface"));
    }
    auto made = std::shared_ptr<WindowSurface>(new WindowSurface(shared_from_this(), surface, 0, window));
    made->swapsWithDamage_ = epoxy_has_egl_extension(gl.display, "EGL_KHR_swap_buffers_with_damage") ||
                             epoxy_has_egl_extension(gl.display, "EGL_EXT_swap_buffers_with_damage");
    // A swap at interval 1 would wait on the device's thread for the compositor's frame callback.
    made->setSwapInterval(0);
    return made;
}

WindowSurface::WindowSurface(std::shared_ptr<Device> device, void* surface, unsigned long window, void* waylandWindow)
    : device_(std::move(device)), surface_(surface), window_(window), waylandWindow_(waylandWindow) {}

WindowSurface::~WindowSurface() {
    if (pending_) pending_->waitUntilDone();
    shared_.reset();
    Device::Impl* gl = &device_->impl();
    gl->destroyLater([gl, surface = surface_, waylandWindow = waylandWindow_] {
        if (gl->boundSurface == surface) gl->bindSurface(EGL_NO_SURFACE);
        eglDestroySurface(gl->display, surface);
        if (waylandWindow) wl_egl_window_destroy(static_cast<wl_egl_window*>(waylandWindow));
    });
}

int WindowSurface::width() const {
    EGLint value = 0;
    eglQuerySurface(device_->impl().display, surface_, EGL_WIDTH, &value);
    return value;
}

int WindowSurface::height() const {
    EGLint value = 0;
    eglQuerySurface(device_->impl().display, surface_, EGL_HEIGHT, &value);
    return value;
}

void WindowSurface::setSwapInterval(int interval) {
    Device::Impl& gl = device_->impl();
    gl.makeCurrent();
    gl.bindSurface(surface_);
    eglSwapInterval(gl.display, interval);
}

PresentMode WindowSurface::presentMode() const {
    if (waylandWindow_) return PresentMode::swap;
    if (requested_ != PresentMode::automatic) return requested_;
    return isSoftwareRasterizer(device_->rendererName()) ? PresentMode::sharedMemory : PresentMode::swap;
}

std::shared_ptr<FenceWork> WindowSurface::present(Texture& texture, const std::vector<Region>& damage) {
    if (presentMode() == PresentMode::sharedMemory)
        if (auto work = putSharedMemory(texture, damage)) {
            if (offThread_) return work;
            // In place: the window shows the frame when the commit returns.
            glFinish();
            work->run();
            pending_.reset();
            texture.windowRead_.reset();
            if (!work->error().empty()) throw GpuError(work->error());
            return nullptr;
        }
    swap(texture, damage);
    return nullptr;
}

void WindowSurface::swap(Texture& texture, const std::vector<Region>& damage) {
    Device::Impl& gl = device_->impl();
    gl.bindSurface(surface_);
    const int w = width();
    const int h = height();
    const GLuint source = texture.framebuffer(0);
    glDisable(GL_SCISSOR_TEST);
    // The window's row 0 is its bottom row: copy the texture's top row to the window's top.
    const bool sameSize = texture.width() == w && texture.height() == h;
    glBlitNamedFramebuffer(source, 0, 0, 0, texture.width(), texture.height(), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           sameSize ? GL_NEAREST : GL_LINEAR);
    bool swapped = false;
    if (swapsWithDamage_ && !damage.empty() && sameSize) {
        // EGL counts rows from the bottom.
        std::vector<EGLint> rects;
        for (const Region& r : damage) rects.insert(rects.end(), {r.x, h - r.y - r.height, r.width, r.height});
        swapped = eglSwapBuffersWithDamageKHR(gl.display, surface_, rects.data(), static_cast<EGLint>(damage.size()));
    } else {
        swapped = eglSwapBuffers(gl.display, surface_);
    }
    if (!swapped) throw GpuError("the window's buffers could not be swapped");
}

bool WindowSurface::makeSharedImage(int w, int h) {
    shared_.reset();
    auto* deviceDisplay = static_cast<Display*>(device_->impl().x11Display);
    // The window was made on the device's connection: the server must know it before another
    // connection names it.
    XSync(deviceDisplay, False);
    auto made = std::make_unique<SharedImage>();
    made->ownsDisplay = offThread_;
    made->display = offThread_ ? XOpenDisplay(DisplayString(deviceDisplay)) : deviceDisplay;
    Display* display = made->display;
    XWindowAttributes attributes{};
    if (!display || !XShmQueryExtension(display) || !XGetWindowAttributes(display, window_, &attributes) ||
        attributes.depth < 24)
        return false;
    made->image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                  nullptr, &made->segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Only the 32-bit little-endian layout is BGRA in memory, like the textures.
    if (made->image == nullptr || made->image->bits_per_pixel != 32 || made->image->byte_order != LSBFirst)
        return false;
    made->segment.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(made->image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (made->segment.shmid < 0) return false;
    void* address = shmat(made->segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(made->segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    made->segment.shmaddr = made->image->data = static_cast<char*>(address);
    made->segment.readOnly = False;
    made->attached = XShmAttach(display, &made->segment);
    XSync(display, False);
    shmctl(made->segment.shmid, IPC_RMID, nullptr);
    if (!made->attached) return false;
    made->gc = XCreateGC(display, window_, 0, nullptr);
    shared_ = std::move(made);
    return true;
}

std::shared_ptr<FenceWork> WindowSurface::putSharedMemory(Texture& texture, const std::vector<Region>& damage) {
    if (sharedMemoryFailed_ || device_->impl().x11Display == nullptr) return nullptr;
    const int w = texture.width(), h = texture.height();
    if (w != width() || h != height()) return nullptr;
    // Off the thread, presents run on the helper one after another in commit order, each done
    // with the image (the server has read it) before the next begins: nothing to wait for here.
    // In place, the previous present may still be on the helper.
    if (!offThread_ && pending_) {
        pending_->waitUntilDone();
        pending_.reset();
    }
    if (!shared_ || shared_->image->width != w || shared_->image->height != h || shared_->ownsDisplay != offThread_) {
        // A new image: the old one goes once every present still putting it has.
        if (pending_) pending_->waitUntilDone();
        pending_.reset();
        if (!makeSharedImage(w, h)) {
            shared_.reset();
            sharedMemoryFailed_ = true;
            return nullptr;
        }
    }

    std::vector<Region> rects;
    for (const Region& r : damage.empty() ? std::vector<Region>{{0, 0, w, h}} : damage) {
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.width, w), y1 = std::min(r.y + r.height, h);
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    pending_ = std::make_shared<FenceWork>([gl = &device_->impl(), target = shared_.get(), texture = texture.name_,
                                            rects = std::move(rects), window = window_,
                                            before = offThread_ ? beforePresent_ : nullptr] {
        if (before) before();
        // Reading the texture here, after its fence, keeps the wait for the software rasteriser
        // and the copy off the device's thread.
        gl->makeReadContextCurrent();
        XImage* image = target->image;
        glPixelStorei(GL_PACK_ROW_LENGTH, image->bytes_per_line / 4);
        for (const Region& r : rects) {
            // Texture rows run top first, as the window's do.
            char* first = image->data + static_cast<std::ptrdiff_t>(r.y) * image->bytes_per_line + r.x * 4;
            const auto size = static_cast<GLsizei>(
                static_cast<std::ptrdiff_t>(image->bytes_per_line) * (image->height - r.y) - r.x * 4);
            glGetTextureSubImage(texture, 0, r.x, r.y, 0, r.width, r.height, 1, GL_BGRA, GL_UNSIGNED_BYTE, size,
                                 first);
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        for (const Region& r : rects)
            XShmPutImage(target->display, window, target->gc, image, r.x, r.y, r.x, r.y,
                         static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), False);
        // The server reads the segment asynchronously: the next frame may write it only after this.
        XSync(target->display, False);
    });
    texture.windowRead_ = pending_;
    return pending_;
}

}  // namespace zorvik::gpu

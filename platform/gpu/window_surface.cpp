#include "platform/gpu/window_surface.h"

#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/texture.h"

namespace zorvik::gpu {

std::shared_ptr<WindowSurface> Device::makeWindowSurface(unsigned long x11Window) {
    Impl& gl = *impl_;
    if (!gl.windows) throw GpuError("a headless GPU device cannot present into windows");
    gl.makeCurrent();
    unsigned long window = x11Window;
    EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(gl.display, gl.windowConfig, &window, nullptr);
    if (surface == EGL_NO_SURFACE) throw GpuError("no EGL surface for X11 window " + std::to_string(x11Window));
    return std::shared_ptr<WindowSurface>(new WindowSurface(shared_from_this(), surface, x11Window));
}

WindowSurface::WindowSurface(std::shared_ptr<Device> device, void* surface, unsigned long window)
    : device_(std::move(device)), surface_(surface), window_(window) {}

WindowSurface::~WindowSurface() {
    Device::Impl* gl = &device_->impl();
    gl->destroyLater([gl, surface = surface_] {
        if (gl->boundSurface == surface) gl->bindSurface(EGL_NO_SURFACE);
        eglDestroySurface(gl->display, surface);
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

void WindowSurface::present(Texture& texture) {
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
    if (!eglSwapBuffers(gl.display, surface_)) throw GpuError("the window's buffers could not be swapped");
}

}  // namespace zorvik::gpu

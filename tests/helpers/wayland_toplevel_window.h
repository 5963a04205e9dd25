/*
 * Maps a window as an xdg toplevel and redraws it on each configure. The constructor binds
 * wl_compositor, wl_shm and xdg_wm_base from the registry, then builds a surface, xdg_surface and
 * toplevel and commits once without a buffer. The toplevel's configure records a pending size and
 * fullscreen state. The xdg_surface's configure acknowledges it, applies that state and draws a
 * fresh shared-memory buffer. Every listener runs only inside roundtrip() or pump() on the calling
 * thread, so the fields change only during those calls.
 */
#pragma once

// An ordinary application window on a Wayland compositor, for tests that put something above the
// desktop: an xdg toplevel of one flat colour on a connection of its own, redrawn at every size
// the compositor configures, which can ask to be fullscreen and leave it again. The test drives
// it by calling pump() (or roundtrip()) while it waits for whatever it checks.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "xdg-shell-client-protocol.h"

namespace zorvik::test {

class WaylandToplevelWindow {
public:
    // Connects to `socket` (an absolute path or a name) and maps a window; connected() tells
    // whether the compositor offers what it needs.
    explicit WaylandToplevelWindow(const std::string& socket, const std::string& appId = "zorvik-test-window",
                                   std::uint32_t argb = 0xff20c040)
        : colour_(argb) {
        display_ = wl_display_connect(socket.c_str());
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        // This first roundtrip delivers the globals, so the binds in global() have run before the
        // check below.
        wl_display_roundtrip(display_);
        // If any global is missing, surface_ stays null and connected() is false; the destructor
        // still releases whatever was bound.
        if (!compositor_ || !shm_ || !wm_) return;
        surface_ = wl_compositor_create_surface(compositor_);
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wm_, surface_);
        xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_app_id(toplevel_, appId.c_str());
        xdg_toplevel_set_title(toplevel_, appId.c_str());
        // A commit without a buffer asks the compositor for the first configure. The roundtrip
        // lets it be drawn before the constructor returns, if it arrives ahead of the sync reply.
        wl_surface_commit(surface_);
        wl_display_roundtrip(display_);
    }
    // Destroys in reverse order of creation: the buffer and role objects before their surface, the
    // globals after, and the connection last.
    ~WaylandToplevelWindow() {
        if (buffer_) wl_buffer_destroy(buffer_);
        if (toplevel_) xdg_toplevel_destroy(toplevel_);
        if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
        if (surface_) wl_surface_destroy(surface_);
        if (wm_) xdg_wm_base_destroy(wm_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }
    WaylandToplevelWindow(const WaylandToplevelWindow&) = delete;
    WaylandToplevelWindow& operator=(const WaylandToplevelWindow&) = delete;

    bool connected() const { return surface_ != nullptr; }
    // A buffer exists only after draw() has run once, that is, after the first configure was
    // handled.
    bool mapped() const { return buffer_ != nullptr; }
    bool fullscreen() const { return fullscreen_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Asks to fill the output the compositor chooses (the focused one on sway).
    void setFullscreen(bool on) {
        if (on)
            xdg_toplevel_set_fullscreen(toplevel_, nullptr);
        else
            xdg_toplevel_unset_fullscreen(toplevel_);
        // Flushing sends the request at once; the compositor's answering configure is handled only
        // by a later pump() or roundtrip().
        wl_display_flush(display_);
    }
    void roundtrip() { wl_display_roundtrip(display_); }
    // Handles what the compositor sent within `milliseconds`.
    void pump(int milliseconds = 10) {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        // The prepare_read loop first empties the queue, as reading requires. The flush then sends
        // the acks and commits queued since the last call.
        wl_display_flush(display_);
        pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
        // Every prepare_read must be closed either by read_events or by cancel_read, which is why
        // both branches exist.
        if (poll(&readable, 1, milliseconds) > 0)
            wl_display_read_events(display_);
        else
            wl_display_cancel_read(display_);
        // This runs the listeners for whatever was just read.
        wl_display_dispatch_pending(display_);
    }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& self = *static_cast<WaylandToplevelWindow*>(data);
        if (!std::strcmp(interface, wl_compositor_interface.name))
            self.compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (!std::strcmp(interface, wl_shm_interface.name))
            self.shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
            self.wm_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            // Without this listener no pong would answer the compositor's pings.
            xdg_wm_base_add_listener(self.wm_, &wmListener, &self);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static void ping(void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }
    static constexpr xdg_wm_base_listener wmListener{ping};

    // A width or height of 0 leaves the choice to the client, so the previous pending size stays
    // in place (320×240 at first).
    static void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                                  wl_array* states) {
        auto& self = *static_cast<WaylandToplevelWindow*>(data);
        if (width > 0 && height > 0) self.pendingWidth_ = width, self.pendingHeight_ = height;
        // The flag is reset on every configure, so a configure whose states lack fullscreen means
        // the window has left it.
        self.pendingFullscreen_ = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
            if (values[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) self.pendingFullscreen_ = true;
    }
    static void toplevelClose(void*, xdg_toplevel*) {}
    // The two trailing entries stay null; xdg_wm_base is bound at version 1, so their events are
    // never sent.
    static constexpr xdg_toplevel_listener toplevelListener{toplevelConfigure, toplevelClose, nullptr, nullptr};

    static void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
        auto& self = *static_cast<WaylandToplevelWindow*>(data);
        xdg_surface_ack_configure(surface, serial);
        // Pending state takes effect only here, after the ack, so fullscreen() and the drawn size
        // match what was acknowledged.
        self.fullscreen_ = self.pendingFullscreen_;
        self.draw(self.pendingWidth_, self.pendingHeight_);
    }
    static constexpr xdg_surface_listener surfaceListener{surfaceConfigure};

    // A new buffer of the configured size, filled with the colour, attached and committed.
    void draw(int width, int height) {
        // For example, 320×240 gives a stride of 1280 and a size of 307200 bytes, filled as 76800
        // pixels.
        const int stride = width * 4;
        const std::size_t size = static_cast<std::size_t>(stride) * height;
        const int fd = memfd_create("zorvik-test-window", MFD_CLOEXEC);
        // On failure the previous buffer stays attached and the size is unchanged.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return;
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return;
        }
        auto* words = static_cast<std::uint32_t*>(pixels);
        for (std::size_t i = 0; i < size / 4; ++i) words[i] = colour_;
        // The compositor maps the file through the pool, so this mapping is needed only for
        // filling.
        munmap(pixels, size);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
        if (buffer_) wl_buffer_destroy(buffer_);
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        // The buffer outlives its pool and the closed descriptor; the compositor holds the memory.
        wl_shm_pool_destroy(pool);
        close(fd);
        // width() and height() report the last size actually drawn, not the pending one.
        width_ = width, height_ = height;
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    std::uint32_t colour_;
    int pendingWidth_ = 320, pendingHeight_ = 240, width_ = 0, height_ = 0;
    bool pendingFullscreen_ = false, fullscreen_ = false;
};

}  // namespace zorvik::test

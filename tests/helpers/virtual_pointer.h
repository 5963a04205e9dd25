#pragma once

// A mouse for tests on a wlroots compositor that has no input devices (sway headless): a virtual
// pointer (zwlr_virtual_pointer_manager_v1) on the compositor's default seat, on a connection of
// its own, that moves to a point of the outputs' layout and clicks there as a real mouse would.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace zorvik::test {

class VirtualPointer {
public:
    // Connects to `socket` (an absolute path or a name); connected() tells whether the compositor
    // makes virtual pointers.
    explicit VirtualPointer(const std::string& socket) {
        display_ = wl_display_connect(socket.c_str());
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        wl_display_roundtrip(display_);
        if (!manager_) return;
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
        wl_display_roundtrip(display_);
    }
    ~VirtualPointer() {
        if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool connected() const { return pointer_ != nullptr && wl_display_get_error(display_) == 0; }

    // Moves to (x, y) of a layout `width` x `height` (the bounding box of every output, in
    // logical units) and presses and releases `button` there, each step its own pointer frame.
    void clickAt(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 std::uint32_t button = BTN_LEFT) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer_);
        settle();
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        settle();
        zwlr_virtual_pointer_v1_button(pointer_, now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        settle();
    }

private:
    static std::uint32_t now() {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    // The compositor has taken the step in, and a human's pause later the next one follows.
    void settle() {
        wl_display_roundtrip(display_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto& self = *static_cast<VirtualPointer*>(data);
        if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            self.manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace zorvik::test

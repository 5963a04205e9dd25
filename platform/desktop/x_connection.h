#pragma once

// The application's own connection to the X server for its desktop windows and the GPU device
// that presents into them. The application's event loop watches fd() and calls processEvents()
// when it is readable; exposures come out as a callback, screen configuration changes as the
// notification screenParametersChangedNotification (screens.h).

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::desktop {

class XConnection {
public:
    // Opens the display (none: $DISPLAY); throws std::runtime_error when it cannot. Selects
    // RandR screen, CRTC, output and output-property change events on the root window.
    explicit XConnection(const std::optional<std::string>& displayName = std::nullopt);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    void* display() const { return display_; }  // an Xlib Display*
    int fd() const;

    // Called on the thread that runs processEvents().
    std::function<void(unsigned long window)> onExpose;

    // Handles every queued event and posts one screen notice for the RandR events among them;
    // returns how many events it handled.
    int processEvents();

private:
    void* display_ = nullptr;
    int randrEventBase_ = 0;
};

}  // namespace zorvik::desktop

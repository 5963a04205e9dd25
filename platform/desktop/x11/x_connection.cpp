/*
 * Opens the application's X connection and drains its queue each time the loop calls
 * processEvents. Every event goes to a copy of the watcher list. RandR events refresh Xlib's
 * screen data and set a flag, and the last Expose of a series goes to onExpose. Once the queue is
 * empty, one screen notice is posted if any RandR event came, then each watcher hears
 * eventsHandled.
 */
#include "platform/desktop/x11/x_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/notification_center.h"
#include "platform/desktop/screen.h"

namespace zorvik::desktop {

std::optional<std::string> displayUnavailable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "DISPLAY is not set";
    Display* display = XOpenDisplay(name);
    if (!display) return std::string("no X server lets us in at DISPLAY=") + name;
    XCloseDisplay(display);
    return std::nullopt;
}

XConnection::XConnection(const std::optional<std::string>& displayName) {
    auto* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) throw std::runtime_error("Cannot open the X display");
    display_ = display;
    int errorBase = 0;
    // When RandR is missing, randrEventBase_ stays 0, and processEvents relies on that to skip its
    // RandR checks.
    if (XRRQueryExtension(display, &randrEventBase_, &errorBase))
        XRRSelectInput(display, DefaultRootWindow(display),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                           RROutputPropertyNotifyMask);
    // Sends the select request now, so the server knows it before the loop first waits on fd().
    XFlush(display);
}

XConnection::~XConnection() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

int XConnection::fd() const { return ConnectionNumber(static_cast<Display*>(display_)); }

void XConnection::addWatcher(XEventWatcher* watcher) { watchers_.push_back(watcher); }

void XConnection::removeWatcher(XEventWatcher* watcher) { std::erase(watchers_, watcher); }

int XConnection::processEvents() {
    auto* display = static_cast<Display*>(display_);
    int handled = 0;
    bool screensChanged = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        ++handled;
        // Loops over a copy, so a watcher that adds or removes watchers from handleEvent does not
        // break the loop.
        for (auto* watcher : std::vector<XEventWatcher*>(watchers_)) watcher->handleEvent(&event);
        if (randrEventBase_ && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                                event.type == randrEventBase_ + RRNotify)) {
            XRRUpdateConfiguration(&event);
            screensChanged = true;
        } else if (event.type == Expose && event.xexpose.count == 0 && onExpose) {
            onExpose(event.xexpose.window);
        }
    }
    // One notice for a burst of RandR events: a monitor change arrives as several.
    if (screensChanged) NotificationCenter::defaultCenter().post(screenParametersChangedNotification);
    for (auto* watcher : std::vector<XEventWatcher*>(watchers_)) watcher->eventsHandled();
    return handled;
}

}  // namespace zorvik::desktop

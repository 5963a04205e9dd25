/*
 * Turns the X server's screen saver state into the display-sleep flag. The constructor probes the
 * extension, asks for notify and cycle events on the root, registers with the connection,
 * subscribes reread to didWake notifications and reads the current state once. handleEvent then
 * reports each ScreenSaverNotify. Without the extension eventBase_ stays -1 and every member does
 * nothing.
 */
#include "platform/desktop/x11/screen_saver_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/system/system_status.h"

namespace zorvik::desktop {

namespace {

void report(int state) {
    // On or cycling counts as asleep; off or disabled counts as awake.
    SystemStatus::current().setDisplaysAsleep(DisplaySleepSource::xScreenSaver,
                                              state == ScreenSaverOn || state == ScreenSaverCycle);
}

}  // namespace

ScreenSaverWatcher::ScreenSaverWatcher(XConnection& connection) : connection_(connection) {
    auto* display = static_cast<Display*>(connection_.display());
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase_, &errorBase)) {
        // Marks the extension absent so handleEvent, reread and the destructor skip their work.
        eventBase_ = -1;
        return;
    }
    XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask | ScreenSaverCycleMask);
    connection_.addWatcher(this);
    wake_ = NotificationCenter::defaultCenter().addObserver(SystemNotification::didWake,
                                                           [this](const Notification&) { reread(); });
    reread();
}

ScreenSaverWatcher::~ScreenSaverWatcher() {
    if (eventBase_ >= 0) connection_.removeWatcher(this);
}

void ScreenSaverWatcher::handleEvent(const void* event) {
    const auto* e = static_cast<const XEvent*>(event);
    // Extension events are numbered from the base the server assigned.
    if (eventBase_ < 0 || e->type != eventBase_ + ScreenSaverNotify) return;
    report(reinterpret_cast<const XScreenSaverNotifyEvent*>(e)->state);
}

void ScreenSaverWatcher::reread() {
    if (eventBase_ < 0) return;
    auto* display = static_cast<Display*>(connection_.display());
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return;
    // Reports only when the query succeeds, leaving the last known state otherwise.
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) report(info->state);
    XFree(info);
}

}  // namespace zorvik::desktop

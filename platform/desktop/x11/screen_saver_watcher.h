#pragma once

// Display sleep as the X server's own screen saver sees it (the MIT-SCREEN-SAVER extension,
// which `xset s` and DPMS-less sessions use): on or cycling counts as asleep. Read when this
// starts and after every wake, then followed by the server's notify events; a server without
// the extension leaves the displays awake. Results go to SystemStatus::current().

#include "base/notification_center.h"
#include "platform/desktop/x11/x_connection.h"

namespace zorvik::desktop {

class ScreenSaverWatcher : public XEventWatcher {
public:
    explicit ScreenSaverWatcher(XConnection& connection);
    ~ScreenSaverWatcher() override;
    ScreenSaverWatcher(const ScreenSaverWatcher&) = delete;
    ScreenSaverWatcher& operator=(const ScreenSaverWatcher&) = delete;

    void handleEvent(const void* event) override;
    void reread();

private:
    XConnection& connection_;
    int eventBase_ = -1;
    NotificationCenter::Token wake_;
};

}  // namespace zorvik::desktop

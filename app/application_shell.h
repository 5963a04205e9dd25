#pragma once

// What the controller asks of the application around it: the tray item and its menu, the main
// menu, and quitting. The Qt application provides it (application_shell_qt.cpp); tests use a
// recording one. Main thread only.

#include <string>

#include "app/menu_model.h"

namespace zorvik {

class ApplicationShell {
public:
    virtual ~ApplicationShell() = default;
    // Creates the tray item with the named icon and tool tip; it shows no menu until one is set.
    virtual void createStatusItem(const std::string& iconName, const std::string& toolTip) = 0;
    virtual bool hasStatusItem() const = 0;
    // Replaces the tray item's menu.
    virtual void setStatusMenu(const MenuModel& menu) = 0;
    // The application's main menu, set once. A desktop without an application-wide menu bar
    // (X11) shows none of it, which is why the tray menu holds each of its items as well.
    virtual void setMainMenu(const MenuModel& menu) = 0;
    // A short notice beside the tray item (the desktop's notification), for problems the user
    // should hear of without a window opening.
    virtual void showNotice(const std::string& title, const std::string& message) = 0;
    // Ends the event loop; the process exits after the loop returns.
    virtual void terminate() = 0;
};

}  // namespace zorvik

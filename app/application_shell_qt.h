#pragma once

// The Qt side of the application shell: the tray icon with its menu. Menus are rebuilt whole
// from the controller's plain menu model.

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

#include "app/application_shell.h"

namespace zorvik {

class QtApplicationShell : public ApplicationShell {
public:
    QtApplicationShell();
    ~QtApplicationShell() override;
    void createStatusItem(const std::string& iconName, const std::string& toolTip) override;
    bool hasStatusItem() const override { return tray_ != nullptr; }
    void setStatusMenu(const MenuModel& menu) override;
    // X11 has no application-wide menu bar, and a parentless QMenuBar is never shown there, so
    // nothing is built: the controller puts every main-menu item in the tray menu as well.
    void setMainMenu(const MenuModel& menu) override;
    void showNotice(const std::string& title, const std::string& message) override;
    void terminate() override;

    // Fills a QMenu from the model (titles, enabled states, check marks).
    static void fill(QMenu& target, const MenuModel& model);

    // The tray item and its menu as the desktop shows them; none before createStatusItem.
    QSystemTrayIcon* statusItem() const { return tray_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> statusMenu_;
};

}  // namespace zorvik

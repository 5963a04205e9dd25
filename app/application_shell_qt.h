#pragma once

// The Qt side of the application shell: the tray icon with its menu and the parentless main
// menu bar. Menus are rebuilt whole from the controller's plain menu model.

#include <QMenu>
#include <QMenuBar>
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
    void setMainMenu(const MenuModel& menu) override;
    void terminate() override;
    void notify(const std::string& title, const std::string& message) override;

    // Fills a QMenu from the model (titles, enabled states, check marks, key equivalents).
    static void fill(QMenu& target, const MenuModel& model);

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QMenuBar> menuBar_;
};

}  // namespace zorvik

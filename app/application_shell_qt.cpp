#include "app/application_shell_qt.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>

#include "base/resources.h"

namespace zorvik {

QtApplicationShell::QtApplicationShell() = default;

QtApplicationShell::~QtApplicationShell() {
    if (tray_) tray_->hide();
}

void QtApplicationShell::createStatusItem(const std::string& iconName, const std::string& toolTip) {
    QIcon icon;
    if (const auto resources = resourceFolder())
        icon = QIcon(QString::fromStdString((*resources / "Icons" / (iconName + ".svg")).string()));
    tray_ = std::make_unique<QSystemTrayIcon>(icon);
    tray_->setToolTip(QString::fromStdString(toolTip));
    statusMenu_ = std::make_unique<QMenu>();
    tray_->setContextMenu(statusMenu_.get());
    // A left click opens the menu too: the tray item has nothing else to do.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && statusMenu_) statusMenu_->popup(QCursor::pos());
    });
    tray_->show();
}

void QtApplicationShell::fill(QMenu& target, const MenuModel& model) {
    target.clear();
    for (const auto& entry : model) {
        if (entry.separator) {
            target.addSeparator();
            continue;
        }
        if (!entry.submenu.empty()) {
            QMenu* sub = target.addMenu(QString::fromStdString(entry.title));
            fill(*sub, entry.submenu);
            continue;
        }
        QAction* action = target.addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Key equivalents are not shown: the windows answer them (ui/gallery/window_keys.h), but
        // while this menu is open it has the keyboard, so a Ctrl chord printed here would promise
        // what no key does in it.
        if (entry.action) {
            auto run = entry.action;
            // Queued: the controller may rebuild (and so delete) this very menu.
            QObject::connect(action, &QAction::triggered, qApp, [run] {
                QMetaObject::invokeMethod(qApp, [run] { run(); }, Qt::QueuedConnection);
            });
        }
    }
}

void QtApplicationShell::setStatusMenu(const MenuModel& menu) {
    if (statusMenu_) fill(*statusMenu_, menu);
}

void QtApplicationShell::setMainMenu(const MenuModel&) {}

void QtApplicationShell::showNotice(const std::string& title, const std::string& message) {
    if (tray_) tray_->showMessage(QString::fromStdString(title), QString::fromStdString(message), QSystemTrayIcon::Warning);
}

void QtApplicationShell::terminate() { QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection); }

}  // namespace zorvik

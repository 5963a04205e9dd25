#include "support/crash_menu_tracking.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QSet>

#include <string>

#include "base/notification_center.h"
#include "support/crash_event_filter.h"

namespace zorvik {

namespace {

// Counts a menu once from the moment it is shown until it is hidden or destroyed: the window
// system's own (spontaneous) show and hide events of the same menu are not a second menu.
class MenuTrackingFilter : public QObject {
public:
    static constexpr const char* name = "zorvikMenuTrackingFilter";

    MenuTrackingFilter(NotificationCenter& center, QObject* parent) : QObject(parent), center_(center) {
        setObjectName(name);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous()) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr) return false;
        if (type == QEvent::Show && !open_.contains(menu)) {
            open_.insert(menu);
            QObject::connect(menu, &QObject::destroyed, this, [this, menu] {
                if (open_.remove(menu)) center_.post(std::string(menuDidEndTrackingNotification));
            });
            center_.post(std::string(menuDidBeginTrackingNotification));
        } else if (type == QEvent::Hide && open_.remove(menu)) {
            QObject::disconnect(menu, &QObject::destroyed, this, nullptr);
            center_.post(std::string(menuDidEndTrackingNotification));
        }
        return false;
    }

private:
    NotificationCenter& center_;
    QSet<QObject*> open_;
};

}  // namespace

void installMenuTrackingEventFilter(NotificationCenter& center) {
    QCoreApplication* application = QCoreApplication::instance();
    // Found by name: the filter declares no meta-object of its own to be found by type.
    if (application == nullptr ||
        application->findChild<QObject*>(MenuTrackingFilter::name, Qt::FindDirectChildrenOnly) != nullptr)
        return;
    application->installEventFilter(new MenuTrackingFilter(center, application));
}

}  // namespace zorvik

// The menu-tracking event filter with real QMenus on a private X server.

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "support/crash_event_filter.h"
#include "support/crash_menu_tracking.h"
#include "helpers/x_server.h"

namespace zorvik {
namespace {

// Real popups, nested popups and a deleted menu go through the filter and observers on the default
// centre, and each step is checked against the shared tracking state; the counters start and end
// at depth 0 with both times -1, so other tests in the process see no menu.
TEST(MenuTrackingFilter, RealMenusMoveTheDepth) {
    test::PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "test_crash_menu_qt";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    MainQueue::shared().adoptCurrentThread();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    installMenuTrackingObservers(center);
    installMenuTrackingEventFilter(center);
    installMenuTrackingEventFilter(center);  // once only
    setMenuTrackingCounters(0, -1, -1);

    QMenu menu;
    menu.addAction("Settings…");
    QMenu submenu("More");
    submenu.addAction("Quit");
    menu.addMenu(&submenu);

    menu.popup(QPoint(10, 10));
    QApplication::processEvents();
    // The depth is read only after processEvents, because the popup's events must reach the filter
    // before the count can move.
    EXPECT_EQ(menuTrackingState().menuDepth, 1);
    submenu.popup(QPoint(60, 10));
    QApplication::processEvents();
    EXPECT_EQ(menuTrackingState().menuDepth, 2) << "nested menus count";
    submenu.close();
    menu.close();
    QApplication::processEvents();
    EXPECT_EQ(menuTrackingState().menuDepth, 0);
    // Closing both menus leaves the last end time no earlier than the first begin time.
    EXPECT_GE(menuTrackingState().menuEndedAt, menuTrackingState().menuBeganAt);

    // A menu destroyed while open ends its tracking too.
    auto* transient = new QMenu;
    transient->addAction("Pause");
    transient->popup(QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_EQ(menuTrackingState().menuDepth, 1);
    // The menu is deleted while still open, with no close first, and the depth still falls to 0.
    delete transient;
    QApplication::processEvents();
    EXPECT_EQ(menuTrackingState().menuDepth, 0);
    setMenuTrackingCounters(0, -1, -1);
}

}  // namespace
}  // namespace zorvik

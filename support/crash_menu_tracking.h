#pragma once

// Tells the crash-report filter when a menu is open: an application-wide Qt event filter posts
// the begin/end menu-tracking notifications (crash_event_filter.h) on a notification centre for
// every QMenu shown or hidden, the tray's menu included. Implemented in
// crash_menu_tracking_qt.cpp; the header names no Qt so Qt-free code may call it.

namespace zorvik {

class NotificationCenter;

// Installs the filter on the running QApplication (once; later calls do nothing). Main thread.
void installMenuTrackingEventFilter(NotificationCenter& center);

}  // namespace zorvik

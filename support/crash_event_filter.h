#pragma once

// The crash-report client's before-send filter: drops hang reports raised while the user holds a
// menu or a modal loop open, and strips every other event down to what finding a crash needs.
// The menu-tracking state it reads is written by the menu notifications on the main thread; the
// filter runs on the client's sending thread, so the state lives under one lock.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/crash_event.h"

namespace zorvik {

class NotificationCenter;

// Posted on the notification centre when a menu starts or stops tracking (the Qt menu filter
// posts them for every menu shown or hidden).
inline constexpr std::string_view menuDidBeginTrackingNotification = "ZorvikMenuDidBeginTrackingNotification";
inline constexpr std::string_view menuDidEndTrackingNotification = "ZorvikMenuDidEndTrackingNotification";

struct MenuTrackingState {
    std::int64_t menuDepth = 0;
    double menuBeganAt = -1;  // system uptime (hostTime) of the latest begin; -1: never
    double menuEndedAt = -1;
    const NotificationCenter* observedCenter = nullptr;
};

// Installs the two observers on `center` once; a second call with the same centre does nothing.
// The observers stay for the life of the process (closing the client leaves them).
void installMenuTrackingObservers(NotificationCenter& center);

// A copy of the state, taken under the lock.
MenuTrackingState menuTrackingState();
// Replaces the counters (not the observed centre); for tests that need a menu opened long ago.
void setMenuTrackingCounters(std::int64_t depth, double beganAt, double endedAt);

// The before-send hook; none drops the event. `now` is the system uptime (hostTime()).
std::optional<CrashEvent> scrubEvent(CrashEvent event);
std::optional<CrashEvent> scrubEvent(CrashEvent event, double now);

// Whether a hang event's stack shows the main thread inside a menu or modal loop: a frame of
// QMenu::exec or QDialog::exec, or an event loop nested in the application's own.
bool isMenuAppHang(const std::optional<std::string>& exceptionType, const std::vector<std::string>& functionNames);

// Whether a breadcrumb of the application's own kinds may be sent; a kept breadcrumb's data is
// reduced to a valid {"theme": id} or removed.
bool keepBreadcrumb(CrashBreadcrumb& breadcrumb, const std::set<std::string, std::less<>>& allowedCategories,
                    const std::set<std::string, std::less<>>& allowedMessages);

}  // namespace zorvik

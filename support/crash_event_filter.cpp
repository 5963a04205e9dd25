/*
 * Decides whether a crash event is sent, and strips what is sent. Menu begin and end notifications
 * update one shared MenuTrackingState under menuTrackingLock. scrubEvent reads that state to drop
 * hang events raised while a menu is open or just after one closed, then checks each stack for a
 * modal or nested event loop. Events that survive lose user, request and free-text members, keep
 * only the last component of each path, get one fixed tag, and keep only breadcrumbs whose
 * category and message are both in fixed lists. The timing check depends on
 * installMenuTrackingObservers having run; the stack check does not.
 */
#include "support/crash_event_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "base/host_time.h"
#include "base/notification_center.h"
#include "distribution/theme_id.h"

namespace zorvik {

namespace {

std::mutex menuTrackingLock;
MenuTrackingState menuTracking;  // under menuTrackingLock

// The observers' tokens live as long as the process, like the state they feed.
std::vector<std::unique_ptr<NotificationCenter::Token>>& observerTokens() {
    // The vector is never deleted, so the tokens' destructors never run, not even during static
    // destruction at exit.
    static auto* tokens = new std::vector<std::unique_ptr<NotificationCenter::Token>>;
    return *tokens;
}

// Case-insensitive substring match: "App Hang" and "app hang detected" both match, while an unset
// type or "AppHang" does not.
bool isAppHangType(const std::optional<std::string>& type) {
    if (!type) return false;
    std::string lower = *type;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("app hang") != std::string::npos;
}

// "/usr/lib/libx.so" gives "libx.so", "/a/b/" gives "b", "/" and "///" give "/", and a name with
// no slash comes back unchanged.
std::string lastPathComponent(const std::string& path) {
    // A trailing slash names the folder before it, as a path's last component does.
    std::string_view view = path;
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    const auto slash = view.rfind('/');
    if (slash == std::string_view::npos || view.size() == 1) return std::string(view);
    return std::string(view.substr(slash + 1));
}

void lastComponentInPlace(std::optional<std::string>& path) {
    if (path) path = lastPathComponent(*path);
}

// std::less<> lets contains() look up without building a new std::string key.
const std::set<std::string, std::less<>>& allowedBreadcrumbCategories() {
    static const std::set<std::string, std::less<>> categories{"app",      "catalog", "theme",
                                                               "download", "display", "diagnostics"};
    return categories;
}

const std::set<std::string, std::less<>>& allowedBreadcrumbMessages() {
    static const std::set<std::string, std::less<>> messages{"launched",  "refreshed", "failed",      "apply",
                                                             "installed", "changed",   "exportFailed"};
    return messages;
}

}  // namespace

void installMenuTrackingObservers(NotificationCenter& center) {
    std::lock_guard lock(menuTrackingLock);
    // A second centre replaces observedCenter and gets its own observers; those already added to
    // the first centre stay.
    if (menuTracking.observedCenter == &center) return;
    menuTracking.observedCenter = &center;
    auto began = center.addObserver(std::string(menuDidBeginTrackingNotification), [](const Notification&) {
        // The time is read before taking the lock, so the lock is held only for the update.
        const double now = hostTime();
        std::lock_guard observerLock(menuTrackingLock);
        menuTracking.menuDepth += 1;
        menuTracking.menuBeganAt = now;
    });
    auto ended = center.addObserver(std::string(menuDidEndTrackingNotification), [](const Notification&) {
        const double now = hostTime();
        std::lock_guard observerLock(menuTrackingLock);
        // Clamped at 0, so an end with no matching begin cannot drive the depth negative and hide
        // a menu opened later.
        menuTracking.menuDepth = std::max<std::int64_t>(menuTracking.menuDepth - 1, 0);
        menuTracking.menuEndedAt = now;
    });
    observerTokens().push_back(std::make_unique<NotificationCenter::Token>(std::move(began)));
    observerTokens().push_back(std::make_unique<NotificationCenter::Token>(std::move(ended)));
}

MenuTrackingState menuTrackingState() {
    std::lock_guard lock(menuTrackingLock);
    return menuTracking;
}

void setMenuTrackingCounters(std::int64_t depth, double beganAt, double endedAt) {
    std::lock_guard lock(menuTrackingLock);
    menuTracking.menuDepth = depth;
    menuTracking.menuBeganAt = beganAt;
    menuTracking.menuEndedAt = endedAt;
}

bool isMenuAppHang(const std::optional<std::string>& exceptionType, const std::vector<std::string>& functionNames) {
    if (!isAppHangType(exceptionType)) return false;
    // The frames a Qt menu or modal dialog holds the main thread in, as the symbolizer names
    // them: demangled, or mangled where a name could not be demangled.
    static constexpr std::array<std::string_view, 4> modalLoopMarkers{"QMenu::exec(", "QDialog::exec(",
                                                                      "_ZN5QMenu4exec", "_ZN7QDialog4exec"};
    // The application's own loop is one QEventLoop::exec; a second one below it is a nested loop,
    // which a menu, a dialog or a drag runs whatever its own frames are called.
    static constexpr std::array<std::string_view, 2> eventLoopMarkers{"QEventLoop::exec(", "_ZN10QEventLoop4exec"};
    // Any modal-loop frame decides at once. For event loops, the first QEventLoop::exec frame
    // brings the count to 1; a second one in the same list makes it 2 and returns true.
    int eventLoops = 0;
    for (const std::string& name : functionNames) {
        for (std::string_view marker : modalLoopMarkers)
            if (name.find(marker) != std::string::npos) return true;
        for (std::string_view marker : eventLoopMarkers)
            if (name.find(marker) != std::string::npos && ++eventLoops > 1) return true;
    }
    return false;
}

bool keepBreadcrumb(CrashBreadcrumb& breadcrumb, const std::set<std::string, std::less<>>& allowedCategories,
                    const std::set<std::string, std::less<>>& allowedMessages) {
    if (!allowedCategories.contains(breadcrumb.category)) return false;
    // A missing message is looked up as "", so such a breadcrumb is kept only if the allowed set
    // holds an empty string.
    if (!allowedMessages.contains(breadcrumb.message.value_or(""))) return false;
    std::optional<nlohmann::json> kept;
    // Anything other than an object with a valid theme-ID string, non-object data included, leaves
    // kept unset, and the data is cleared.
    if (breadcrumb.data && breadcrumb.data->is_object()) {
        const auto theme = breadcrumb.data->find("theme");
        if (theme != breadcrumb.data->end() && theme->is_string() && isValidThemeID(theme->get<std::string>()))
            kept = nlohmann::json{{"theme", *theme}};
    }
    breadcrumb.data = std::move(kept);
    return true;
}

std::optional<CrashEvent> scrubEvent(CrashEvent event) { return scrubEvent(std::move(event), hostTime()); }

std::optional<CrashEvent> scrubEvent(CrashEvent event, double now) {
    // Pointers are taken into the event's own vectors. Nothing below resizes threads or
    // exceptions, so the pointers stay valid through the stripping loop.
    std::vector<CrashStacktrace*> stacktraces;
    for (CrashThread& thread : event.threads)
        if (thread.stacktrace) stacktraces.push_back(&*thread.stacktrace);
    for (CrashException& exception : event.exceptions)
        if (exception.stacktrace) stacktraces.push_back(&*exception.stacktrace);
    if (event.stacktrace) stacktraces.push_back(&*event.stacktrace);

    std::optional<std::string> type;
    // Only the first exception's type decides whether this is a hang.
    if (!event.exceptions.empty()) type = event.exceptions.front().type;

    if (isAppHangType(type)) {
        std::unique_lock lock(menuTrackingLock);
        // With no menu open, the event is dropped if a menu ended within the last second: at now
        // 100, an end at 99.5 drops it, an end at 98 keeps it, and -1 (never) always keeps it.
        // With a menu open, the event is dropped if the latest begin is at most 600 seconds old.
        // The lock is released before comparing.
        if (menuTracking.menuDepth <= 0) {
            const double endedAt = menuTracking.menuEndedAt;
            lock.unlock();
            if (endedAt >= 0 && now - endedAt <= 1) return std::nullopt;
        } else {
            const double beganAt = menuTracking.menuBeganAt;
            lock.unlock();
            if (now - beganAt <= 600) return std::nullopt;
        }
    }
    // Stack by stack: two event loops count as nested only within one thread's stack.
    for (const CrashStacktrace* stacktrace : stacktraces) {
        std::vector<std::string> functionNames;
        for (const CrashFrame& frame : stacktrace->frames)
            if (frame.function) functionNames.push_back(*frame.function);
        // A single stack showing a menu or nested loop is enough to drop the whole event.
        if (isMenuAppHang(type, functionNames)) return std::nullopt;
    }

    event.user.reset();
    event.request.reset();
    event.extra.reset();
    event.serverName.reset();
    event.contexts.reset();
    event.message.reset();
    event.error.reset();
    event.transaction.reset();
    event.logger.reset();
    // Replaces every tag the event carried with this single pair.
    event.tags = {{"product", "zorvik"}};
    // The type stays, so hangs and signal names remain readable, while the free text goes.
    for (CrashException& exception : event.exceptions) exception.value = "Application exception";
    for (CrashThread& thread : event.threads) thread.name.reset();
    for (CrashStacktrace* stacktrace : stacktraces)
        for (CrashFrame& frame : stacktrace->frames) {
            lastComponentInPlace(frame.fileName);
            lastComponentInPlace(frame.package);
            frame.variables.reset();
            frame.contextLine.reset();
            frame.preContext.reset();
            frame.postContext.reset();
        }
    for (CrashDebugImage& image : event.debugImages) {
        lastComponentInPlace(image.name);
        lastComponentInPlace(image.codeFile);
    }
    // Copies into a new vector so rejected breadcrumbs drop out while the kept ones stay in order.
    std::vector<CrashBreadcrumb> kept;
    for (CrashBreadcrumb& crumb : event.breadcrumbs)
        if (keepBreadcrumb(crumb, allowedBreadcrumbCategories(), allowedBreadcrumbMessages()))
            kept.push_back(std::move(crumb));
    event.breadcrumbs = std::move(kept);
    return event;
}

}  // namespace zorvik

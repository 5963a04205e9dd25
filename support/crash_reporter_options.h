#pragma once

// What the application hands the crash-report client when it starts it. Only the roles this
// client has: it traces nothing, tracks no sessions or network requests, intercepts no system
// calls and records no breadcrumbs of its own, so those switches do not exist.

#include <functional>
#include <optional>
#include <string>

#include "support/crash_event.h"

namespace zorvik {

struct CrashReporterOptions {
    std::string dsn;  // the endpoint; a user part, when present, is the key and is never logged
    std::string releaseName;
    std::string environment;
    std::string distribution;
    bool enableAppHangTracking = true;
    double appHangTimeoutInterval = 5;  // seconds
    bool enableUncaughtExceptionReporting = true;
    // Runs on the client's sending thread for every event; none drops it.
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

}  // namespace zorvik

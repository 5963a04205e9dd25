#pragma once

// Turns a crash report into the event the client sends: the frames symbolised, the executable
// images as debug images, the breadcrumbs, and the release it came from. Nothing else of the
// process (memory, arguments, environment, folders, host or user) is ever part of an event.

#include <string>

#include "support/crash_event.h"
#include "support/crash_report.h"

namespace zorvik {

struct CrashEventRelease {
    std::string release, environment, distribution;
};

// Hang events carry this type; the filter recognises hangs by it.
inline constexpr const char* appHangExceptionType = "App Hang";

CrashEvent crashEventFromReport(const CrashReport& report, const CrashEventRelease& release);

// "SIGSEGV" and the like; "signal N" for others.
std::string signalName(int signal);

}  // namespace zorvik

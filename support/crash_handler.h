#pragma once

// The process-wide crash handler: signal handlers for the fatal signals on an alternate stack (so
// a stack overflow is caught), a terminate handler that keeps the uncaught exception's type, and
// a real-time signal with which the hang watchdog samples the main thread's stack. While
// installed, a crash writes one report (crash_report.h) into the file opened in advance and the
// process then dies of its signal as it would have without us.

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "support/crash_breadcrumb_ring.h"

namespace zorvik::crash_handler {

// Installs everything; `reportFd` (opened in advance, owned from here on) receives the report.
// The alternate stack is set up for the calling thread, which should be the main thread.
// `uncaughtExceptions`: also report an uncaught C++ exception's type. Installing twice replaces
// the report file only.
void install(int reportFd, bool uncaughtExceptions = true);
// Restores the handlers found at install and closes the report file. Nothing when not installed.
void uninstall();
bool installed();

// The breadcrumbs a report carries.
CrashBreadcrumbRing& breadcrumbs();

// Interrupts `thread` with the sampling signal and waits up to `timeout` for its stack: the
// interrupted instruction first, then the return addresses. Empty when nothing came back.
std::vector<std::uintptr_t> sampleThreadStack(pthread_t thread, std::chrono::milliseconds timeout);

}  // namespace zorvik::crash_handler

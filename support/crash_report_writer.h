#pragma once

// Writes a crash report (format in crash_report.h) from inside a signal handler: no allocation,
// only system calls. The executable mappings come from /proc/self/maps and their build IDs from
// the ELF notes already mapped in memory, so the report names the exact files that ran.

#include <cstddef>
#include <cstdint>

#include "support/crash_breadcrumb_ring.h"

namespace zorvik {

struct CrashRecord {
    bool hang = false;
    int signal = 0;
    int code = 0;
    const char* exceptionType = nullptr;  // mangled; null: none
    std::uintptr_t pc = 0;                // 0: unknown
    const std::uintptr_t* frames = nullptr;
    std::size_t frameCount = 0;
};

// Working memory of one writer; the handler keeps one allocated in advance, the hang watchdog its own.
struct CrashReportScratch {
    char maps[8192];
    char headerPath[512];
};

void writeCrashReport(int fd, const CrashRecord& record, const CrashBreadcrumbRing& breadcrumbs,
                      CrashReportScratch& scratch);

}  // namespace zorvik
